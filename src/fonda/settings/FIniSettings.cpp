#include "fonda/settings/FIniSettings.h"

#include "fonda/settings/FSettingsFormatError.h"

#include <stdexcept>

namespace FONDA {

namespace {

bool Same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsControl(QChar c)
{
    return c.unicode() < 0x20;
}

bool HasControl(const QString& text, bool allowTab)
{
    for (QChar c : text)
        if (IsControl(c) && !(allowTab && c == u'\t'))
            return true;
    return false;
}

// A text fit for a message: control characters spelled out, not acted upon.
QString Shown(const QString& text)
{
    QString shown;
    for (QChar c : text) {
        if (c == u'\n')
            shown += QStringLiteral("\\n");
        else if (c == u'\r')
            shown += QStringLiteral("\\r");
        else if (c == u'\t')
            shown += QStringLiteral("\\t");
        else if (IsControl(c))
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

bool Padded(const QString& text)
{
    return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
}

} // namespace

FIniSettings::FIniSettings(QString path) : FSettings(std::move(path)) {}

FIniSettings::~FIniSettings()
{
    // Must run here: Release may save, which calls Text, and by the time the base destructor runs
    // the lines are gone.
    Release();
}

// The last dot divides: "a.b.c" gives the section "a.b" and the name "c", while "x" gives an empty
// section, as for lines above the first header.
std::pair<QString, QString> FIniSettings::Split(const QString& key)
{
    const qsizetype dot = key.lastIndexOf(u'.');
    if (dot < 0)
        return {QString(), key};
    return {key.left(dot), key.mid(dot + 1)};
}

// Names are held to what Parse can read back: it trims them, ends them at the first "=", and takes
// a leading "#" or ";" for a comment. A null value leaves only the key checked.
void FIniSettings::Check(const QString& key, const QString& section, const QString& name, const QString* value)
{
    auto refuse = [&](const char* why) {
        throw std::invalid_argument(
            (QStringLiteral("settings key \u00AB") + Shown(key) + QStringLiteral("\u00BB: ") + QLatin1String(why))
                .toStdString());
    };
    if (HasControl(section, false) || HasControl(name, false))
        refuse("a key cannot hold line breaks or other control characters");
    if (Padded(section))
        refuse("the section name cannot begin or end with white space");
    if (name.isEmpty())
        refuse("the entry name is empty");
    if (Padded(name))
        refuse("the entry name cannot begin or end with white space");
    if (name.contains(u'='))
        refuse("the entry name cannot contain \u00AB=\u00BB");
    if (name.startsWith(u'[') || name.startsWith(u'#') || name.startsWith(u';'))
        refuse("the entry name cannot begin with \u00AB[\u00BB, \u00AB#\u00BB or \u00AB;\u00BB");
    if (value && HasControl(*value, true))
        refuse("the value cannot hold line breaks or control characters other than tabs");
}

qsizetype FIniSettings::Find(const QString& section, const QString& name) const
{
    for (qsizetype i = 0; i < static_cast<qsizetype>(lines_.size()); ++i) {
        const Line& line = lines_[static_cast<size_t>(i)];
        // An empty key marks comments, blank lines and headers; these must not match even an empty
        // name, such as the key "a." gives.
        if (!line.key.isEmpty() && Same(line.key, name) && Same(line.section, section))
            return i;
    }
    return -1;
}

void FIniSettings::Put(const QString& section, const QString& name, const QString& value)
{
    // Overwriting in place keeps the entry's position and spelling: writing "A.X" over "x" in
    // "[a]" changes only the value.
    const qsizetype at = Find(section, name);
    if (at >= 0) {
        lines_[static_cast<size_t>(at)].value = value;
        return;
    }
    Insert(Line{section, name, value, QString(), false});
}

void FIniSettings::Insert(Line line)
{
    // After the last entry or header of the section, so comments that follow it stay below.
    for (size_t i = lines_.size(); i-- > 0;) {
        const Line& other = lines_[i];
        if ((other.header || !other.key.isEmpty()) && Same(other.section, line.section)) {
            lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(line));
            return;
        }
    }
    // The unnamed section has no line yet. Its entries have no header, so they must stand above
    // the first one; lower down, Parse would count them to the section before.
    if (line.section.isEmpty()) {
        lines_.insert(lines_.begin(), std::move(line));
        return;
    }
    if (!lines_.empty()) {
        const Line& last = lines_.back();
        const bool blank = !last.header && last.key.isEmpty() && last.raw.trimmed().isEmpty();
        // The new line copies last.section before push_back can move the vector's storage; after
        // that call the reference last must not be used.
        if (!blank)
            lines_.push_back(Line{last.section, QString(), QString(), QString(), false});
    }
    lines_.push_back(Line{line.section, QString(), QString(), "[" + line.section + "]", true});
    lines_.push_back(std::move(line));
}

std::optional<QString> FIniSettings::Read(const QString& key) const
{
    const auto [section, name] = Split(key);
    const qsizetype at = Find(section, name);
    if (at < 0)
        return std::nullopt;
    return lines_[static_cast<size_t>(at)].value;
}

void FIniSettings::Write(const QString& key, const QVariant& value)
{
    const auto [section, name] = Split(key);
    const QString text = Invariant(value);
    Check(key, section, name, &text);
    Put(section, name, text);
}

std::optional<QStringList> FIniSettings::ReadList(const QString& key) const
{
    const auto [section, name] = Split(key);
    QStringList items;
    // Numbers run from 1 to the first gap: with x1, x2 and x4 stored, the list has two items.
    // Without x1 there is no list, so an empty list cannot be told from a missing one.
    for (int i = 1;; ++i) {
        const qsizetype at = Find(section, name + QString::number(i));
        if (at < 0)
            break;
        items.append(lines_[static_cast<size_t>(at)].value);
    }
    if (items.isEmpty())
        return std::nullopt;
    return items;
}

void FIniSettings::WriteList(const QString& key, const QStringList& list)
{
    const auto [section, name] = Split(key);
    // Every item is checked first: a refused list leaves the stored one whole.
    for (int i = 0; i < list.size(); ++i)
        Check(key, section, name + QString::number(i + 1), &list[i]);
    // Drops old items past the new end: with five stored and two written, x3 to x5 go. Each erase
    // shifts the later lines, so every number is searched afresh.
    for (qsizetype i = list.size() + 1;; ++i) {
        const qsizetype at = Find(section, name + QString::number(i));
        if (at < 0)
            break;
        lines_.erase(lines_.begin() + at);
    }
    for (int i = 0; i < list.size(); ++i)
        Put(section, name + QString::number(i + 1), list[i]);
}

// A single entry wins: only when "m.x" has no entry x are x1, x2, ... removed, up to the first
// gap. One call therefore never removes both forms.
bool FIniSettings::Delete(const QString& key)
{
    const auto [section, name] = Split(key);
    const qsizetype at = Find(section, name);
    if (at >= 0) {
        lines_.erase(lines_.begin() + at);
        return true;
    }
    bool removed = false;
    for (int i = 1;; ++i) {
        const qsizetype item = Find(section, name + QString::number(i));
        if (item < 0)
            break;
        lines_.erase(lines_.begin() + item);
        removed = true;
    }
    return removed;
}

QStringList FIniSettings::AllKeys() const
{
    QStringList keys;
    for (const Line& line : lines_)
        if (!line.key.isEmpty())
            keys.append(line.section.isEmpty() ? line.key : line.section + "." + line.key);
    return keys;
}

void FIniSettings::Clear()
{
    lines_.clear();
}

void FIniSettings::Parse(const QString& text)
{
    QString normal = text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList pieces = normal.split(u'\n');
    if (!pieces.isEmpty() && pieces.back().isEmpty())
        pieces.removeLast();

    std::vector<Line> lines;
    lines.reserve(static_cast<size_t>(pieces.size()));
    QString section;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // CRs before the line end belong to it: kept in a comment's raw text they would shift by one line
        // end at every save.
        QString& piece = pieces[i];
        while (piece.endsWith(u'\r'))
            piece.chop(1);
        const QString trimmed = piece.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u';')) {
            lines.push_back(Line{section, QString(), QString(), piece, false});
        } else if (trimmed.startsWith(u'[') && trimmed.endsWith(u']') && trimmed.size() >= 2) {
            section = trimmed.mid(1, trimmed.size() - 2).trimmed();
            lines.push_back(Line{section, QString(), QString(), piece, true});
        } else {
            const qsizetype equals = trimmed.indexOf(u'=');
            if (equals <= 0)
                throw FSettingsFormatError("line " + QString::number(i + 1) +
                                           QStringLiteral(" is not \u00ABkey = value\u00BB: ") +
                                           FSettingsFormatError::Quote(trimmed));
            lines.push_back(
                Line{section, trimmed.left(equals).trimmed(), trimmed.mid(equals + 1).trimmed(), piece, false});
        }
    }
    lines_ = std::move(lines);
}

QString FIniSettings::Text() const
{
    QString text;
    for (const Line& line : lines_) {
        text += line.key.isEmpty() ? line.raw : line.key + " = " + line.value;
        text += u'\n';
    }
    return text;
}

} // namespace FONDA
