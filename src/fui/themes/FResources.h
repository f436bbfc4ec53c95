#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

namespace FUI {

// The application's theme-dependent resources: one table of named colours for the light variant and one for
// the dark variant. Whatever refers to a colour by its key asks here for the variant in effect (FTheme::IsDark)
// and is told through Changed when a table or the variant changes. UI thread only.
class FResources : public QObject {
    Q_OBJECT
public:
    using Table = QHash<QString, QColor>;

    // The one table of the application.
    static FResources& App();

    // The accent colour of the windows (selection, default buttons, links); the application sets it per
    // variant (Set(AccentKey, light, dark)).
    static inline const QString AccentKey = QStringLiteral("Accent");

    const Table& Light() const { return light_; }
    const Table& Dark() const { return dark_; }

    // Merges the entries into the two tables (an entry replaces one of the same key), then raises Changed.
    void Merge(const Table& light, const Table& dark);
    void Set(const QString& key, const QColor& light, const QColor& dark);

    bool Contains(const QString& key) const;
    // The key's colour in the variant in effect / in the given variant; the fallback when the key is missing.
    QColor Color(const QString& key, const QColor& fallback = QColor()) const;
    QColor Color(const QString& key, bool dark, const QColor& fallback = QColor()) const;

    // Sets the object's Qt property (QColor or QBrush typed) to the key's colour now and again on every
    // Changed, for as long as the object lives. A second binding of the same property replaces the first.
    // Throws std::invalid_argument for a null object or a property it does not have.
    void Bind(QObject* object, const char* property, const QString& key);
    // Live bindings (objects gone are dropped on the way).
    int BindingCount();

    // Sets every bound property again and raises Changed; done after a table changed and after the variant
    // in effect switched (FTheme).
    void Refresh();

signals:
    void Changed();

private:
    FResources() = default;
    struct Binding {
        QPointer<QObject> object;
        QByteArray property;
        QString key;
    };
    static void Assign(QObject* object, const QByteArray& property, const QColor& colour);

    Table light_;
    Table dark_;
    std::vector<Binding> bindings_;
};

} // namespace FUI
