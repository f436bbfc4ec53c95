#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace FONDA {
class FSettings;
}

namespace FUI {

// The UI kit's own texts in the current language, asked for by a dotted key with the caller's fallback.
// Controls bound to a key can be refreshed when the language changes. UI thread only, like the controls.
class FLang {
public:
    FLang() = delete;

    static inline const QString FileExtension = QStringLiteral(".json");

    // The key's text in the current language, else the fallback; then the override store, when set, has the
    // last word (and records a missing key).
    static QString T(const QString& key, const QString& fallback);

    // Sets the control's Qt property to T(key, fallback) and keeps the binding; the control is held weakly.
    // Throws std::invalid_argument for a null control.
    static void Bind(QObject* control, const char* property, const QString& key, const QString& fallback);

    // Bind on the control's text property, chosen by its kind; throws std::invalid_argument for a control
    // that has none.
    static QObject* Tr(QObject* control, const QString& key, const QString& fallback);
    template <class Control>
    static Control* Tr(Control* control, const QString& key, const QString& fallback)
    {
        Tr(static_cast<QObject*>(control), key, fallback);
        return control;
    }

    // The property Tr would bind for the control, or null when it has none.
    static const char* TextProperty(const QObject* control);

    // The built-in Italian table.
    static const QHash<QString, QString>& Italian();

    static QString Language(); // "en" unless changed
    static void SetLanguage(const QString& code);

    static FONDA::FSettings* OverrideStore();
    static void SetOverrideStore(FONDA::FSettings* store);

    // Sets every live bound control's text again (after a change of language) and forgets those gone.
    static void Refresh();
    // Bindings whose control still exists.
    static int BindingCount();
};

} // namespace FUI
