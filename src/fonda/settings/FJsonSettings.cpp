#include "fonda/settings/FJsonSettings.h"

#include "fonda/settings/FSettingsFormatError.h"
#include "fonda/json/FJsonCommenti.h"

#include <QLocale>

#include <cmath>
#include <stdexcept>
#include <string>

namespace FONDA {

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// Empty parts vanish, so "a..b" and ".a.b" name the same member as "a.b", and "." names none.
QStringList Pieces(const QString& key)
{
    return key.split(u'.', Qt::SkipEmptyParts);
}

QString Shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The text of a scalar member: a string as it is, a float in its shortest form
// (as Invariant writes it), anything else as its JSON text.
QString TextOf(const nlohmann::ordered_json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_float())
        return Shortest(value.get<double>());
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace

FJsonSettings::FJsonSettings(QString path) : FSettings(std::move(path)) {}

FJsonSettings::~FJsonSettings()
{
    // Release may save through Text, so it must run while root_ still exists.
    Release();
}

const FJsonSettings::Json* FJsonSettings::Member(const QString& key) const
{
    const QStringList pieces = Pieces(key);
    if (pieces.isEmpty())
        return nullptr;
    const Json* at = &root_;
    for (const QString& piece : pieces) {
        if (!at->is_object())
            return nullptr;
        const auto found = at->find(Utf8(piece));
        if (found == at->end())
            return nullptr;
        at = &*found;
    }
    return at;
}

FJsonSettings::Json& FJsonSettings::Place(const QString& key)
{
    const QStringList pieces = Pieces(key);
    if (pieces.isEmpty())
        throw std::invalid_argument(("settings key \u00AB" + key + "\u00BB names no member").toStdString());
    Json* at = &root_;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        Json& next = (*at)[Utf8(pieces[i])];
        // A scalar or array in the way is overwritten: with "a" holding 5, placing "a.b" drops the
        // 5 and makes "a" an object. A missing name arrives here as the null made by operator[]
        // and takes the same branch.
        if (!next.is_object())
            next = Json::object();
        at = &next;
    }
    // A missing last name is created holding null, so the caller must assign it. The reference is
    // good only until the object around it gains or loses members.
    return (*at)[Utf8(pieces.back())];
}

std::optional<QString> FJsonSettings::Read(const QString& key) const
{
    const Json* member = Member(key);
    // Objects and arrays are not single values. A JSON null passes, and reads as the text "null".
    if (!member || member->is_object() || member->is_array())
        return std::nullopt;
    return TextOf(*member);
}

void FJsonSettings::Write(const QString& key, const QVariant& value)
{
    Json& member = Place(key);
    // Strings, ints, bools and finite doubles keep their JSON type, so an int 5 is stored as 5 and
    // not "5"; other types go in as text.
    switch (value.typeId()) {
    case QMetaType::QString:
        member = Utf8(value.toString());
        break;
    case QMetaType::Int:
        member = value.toInt();
        break;
    case QMetaType::Bool:
        member = value.toBool();
        break;
    case QMetaType::Double:
        // JSON has no form for infinities and NaN: those stay text.
        if (std::isfinite(value.toDouble()))
            member = value.toDouble();
        else
            member = Utf8(Invariant(value));
        break;
    default:
        member = Utf8(Invariant(value));
        break;
    }
}

std::optional<QStringList> FJsonSettings::ReadList(const QString& key) const
{
    const Json* member = Member(key);
    // An empty array still counts as a list, so it gives an empty list and not nullopt.
    if (!member || !member->is_array())
        return std::nullopt;
    QStringList items;
    // Null items are left out: ["a", null, "b"] gives two items.
    for (const Json& item : *member)
        if (!item.is_null())
            items.append(TextOf(item));
    return items;
}

void FJsonSettings::WriteList(const QString& key, const QStringList& list)
{
    Json array = Json::array();
    for (const QString& item : list)
        array.push_back(Utf8(item));
    Place(key) = std::move(array);
}

// Removes the named member whatever it holds, a whole object included; parents left empty stay.
// The object test on the way is needed because erase by name throws on any other type.
bool FJsonSettings::Delete(const QString& key)
{
    const QStringList pieces = Pieces(key);
    if (pieces.isEmpty())
        return false;
    Json* at = &root_;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const auto found = at->find(Utf8(pieces[i]));
        if (found == at->end() || !found->is_object())
            return false;
        at = &*found;
    }
    return at->erase(Utf8(pieces.back())) > 0;
}

QStringList FJsonSettings::AllKeys() const
{
    QStringList keys;
    // The lambda is handed to itself as self, since it cannot name itself. {"a": {"b": 1, "c":
    // []}} gives "a.b" and "a.c"; an empty object gives no key.
    const auto walk = [&keys](const auto& self, const Json& object, const QString& prefix) -> void {
        for (const auto& [name, value] : object.items()) {
            const QString path = prefix + QString::fromStdString(name);
            if (value.is_object())
                self(self, value, path + ".");
            else
                keys.append(path);
        }
    };
    walk(walk, root_, QString());
    return keys;
}

void FJsonSettings::Clear()
{
    root_ = Json::object();
}

void FJsonSettings::Parse(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        root_ = Json::object();
        return;
    }
    Json parsed;
    try {
        parsed = Json::parse(FJsonCommenti::Cancella(Utf8(text)), nullptr, true, true);
    } catch (const nlohmann::json::exception& e) {
        throw FSettingsFormatError(FSettingsFormatError::Quote(QString::fromStdString(e.what())));
    }
    if (!parsed.is_object())
        throw FSettingsFormatError("the root of the file is not an object");
    root_ = std::move(parsed);
}

QString FJsonSettings::Text() const
{
    // The replace handler puts a substitute for bytes that are not valid UTF-8, where the default
    // one would throw and stop the save.
    return QString::fromStdString(root_.dump(2, ' ', false, Json::error_handler_t::replace)) + u'\n';
}

} // namespace FONDA
