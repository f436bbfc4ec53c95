/*
 * Holds the light and dark colour tables and pushes their colours into bound object properties.
 * Merge and Set write to the tables and end in Refresh, which assigns the bindings again and then
 * emits Changed. In the shared instance Changed also leads to FTheme::ApplyPalette, so a table
 * edit reaches the application palette as well.
 */
#include "fui/themes/FResources.h"

#include "fui/themes/FTheme.h"

#include <QBrush>
#include <QMetaProperty>

#include <algorithm>
#include <stdexcept>

namespace FUI {

FResources& FResources::App()
{
    // Never destroyed: bound objects and the palette hook may still ask during the application's exit.
    static FResources* const resources = [] {
        auto* created = new FResources();
        // Connected at creation, ahead of any other listener: Qt calls slots in connection order,
        // so later ones run after the palette was applied.
        QObject::connect(created, &FResources::Changed, created, [] { FTheme::ApplyPalette(); });
        return created;
    }();
    return *resources;
}

void FResources::Merge(const Table& light, const Table& dark)
{
    for (auto it = light.begin(); it != light.end(); ++it)
        light_.insert(it.key(), it.value());
    for (auto it = dark.begin(); it != dark.end(); ++it)
        dark_.insert(it.key(), it.value());
    Refresh();
}

void FResources::Set(const QString& key, const QColor& light, const QColor& dark)
{
    light_.insert(key, light);
    dark_.insert(key, dark);
    Refresh();
}

bool FResources::Contains(const QString& key) const
{
    // One table is enough, so Color can still return the fallback for a key that only the other
    // variant has.
    return light_.contains(key) || dark_.contains(key);
}

QColor FResources::Color(const QString& key, const QColor& fallback) const
{
    return Color(key, FTheme::IsDark(), fallback);
}

QColor FResources::Color(const QString& key, bool dark, const QColor& fallback) const
{
    const Table& table = dark ? dark_ : light_;
    const auto it = table.constFind(key);
    return it == table.constEnd() ? fallback : it.value();
}

void FResources::Assign(QObject* object, const QByteArray& property, const QColor& colour)
{
    const QMetaObject* meta = object->metaObject();
    const QMetaProperty prop = meta->property(meta->indexOfProperty(property.constData()));
    if (prop.metaType().id() == QMetaType::QBrush)
        object->setProperty(property.constData(), QBrush(colour));
    else
        object->setProperty(property.constData(), colour);
}

void FResources::Bind(QObject* object, const char* property, const QString& key)
{
    if (!object)
        throw std::invalid_argument("FResources: no object to bind");
    const QMetaObject* meta = object->metaObject();
    // Dynamic properties are not in the meta-object: they give -1 here and are refused like
    // missing ones.
    const int index = property ? meta->indexOfProperty(property) : -1;
    const int type = index >= 0 ? meta->property(index).metaType().id() : QMetaType::UnknownType;
    if (type != QMetaType::QColor && type != QMetaType::QBrush)
        throw std::invalid_argument(std::string("FResources: ") + meta->className() + " has no colour property " +
                                    (property ? property : "(null)"));
    // A copy of the name, so the caller's string need not outlive the call.
    const QByteArray name(property);
    auto same = std::find_if(bindings_.begin(), bindings_.end(), [&](const Binding& b) {
        return b.object == object && b.property == name;
    });
    if (same != bindings_.end())
        same->key = key;
    else
        bindings_.push_back({object, name, key});
    Assign(object, name, Color(key));
}

int FResources::BindingCount()
{
    std::erase_if(bindings_, [](const Binding& b) { return b.object.isNull(); });
    return static_cast<int>(bindings_.size());
}

void FResources::Refresh()
{
    std::erase_if(bindings_, [](const Binding& b) { return b.object.isNull(); });
    // Assigning may create or drop bindings (a property setter building children): work on a copy.
    const auto bindings = bindings_;
    // The copy holds its own QPointers, so an object deleted by an earlier assignment in this loop
    // reads as null and is skipped.
    for (const Binding& b : bindings)
        if (b.object)
            Assign(b.object, b.property, Color(b.key));
    emit Changed();
}

} // namespace FUI
