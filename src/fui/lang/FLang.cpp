#include "fui/lang/FLang.h"

#include "fonda/settings/FSettings.h"

#include <QByteArray>
#include <QPointer>
#include <QVariant>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace FUI {

namespace {

struct Binding {
    // Weak, because a control may be destroyed at any time without telling this list.
    QPointer<QObject> control;
    QByteArray property;
    QString key;
    QString fallback;
};

std::mutex lock; // guards everything below
std::vector<Binding> bindings;
// There is no table for "en": callers' fallbacks serve as the English texts.
QString language = QStringLiteral("en");
// Not owned; it must stay alive until another store or null is set.
FONDA::FSettings* overrideStore = nullptr;

const QHash<QString, QHash<QString, QString>>& Languages()
{
    // Codes are matched exactly, so "it-IT" finds no table and gives the fallbacks.
    static const QHash<QString, QHash<QString, QString>> languages{{QStringLiteral("it"), FLang::Italian()}};
    return languages;
}

// The caller must hold the lock; the mutex is not recursive, so it cannot be taken again here.
void PruneLocked()
{
    std::erase_if(bindings, [](const Binding& b) { return b.control.isNull(); });
}

} // namespace

const QHash<QString, QString>& FLang::Italian()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("fui.ok"), QStringLiteral("OK")},
        {QStringLiteral("fui.cancel"), QStringLiteral("Annulla")},
        {QStringLiteral("fui.info"), QStringLiteral("Informazione")},
        {QStringLiteral("fui.warning"), QStringLiteral("Attenzione")},
        {QStringLiteral("fui.error"), QStringLiteral("Errore")},
        {QStringLiteral("fui.confirm"), QStringLiteral("Conferma")},
        {QStringLiteral("fui.input"), QStringLiteral("Inserimento")},
        {QStringLiteral("fui.details"), QStringLiteral("Dettagli")},
        {QStringLiteral("fui.code.copy"), QStringLiteral("Copia")},
        {QStringLiteral("fui.code.saveas"), QStringLiteral("Salva come")},
        {QStringLiteral("fui.code.savetitle"), QStringLiteral("Salva il codice")},
        {QStringLiteral("fui.search"), QStringLiteral("Cerca")},
        {QStringLiteral("fui.theme"), QStringLiteral("Tema")},
        {QStringLiteral("fui.theme.light"), QStringLiteral("Chiaro")},
        {QStringLiteral("fui.theme.dark"), QStringLiteral("Scuro")},
        {QStringLiteral("fui.theme.system"), QStringLiteral("Come il sistema")},
        {QStringLiteral("fui.language"), QStringLiteral("Lingua")},
        {QStringLiteral("fui.log.clear"), QStringLiteral("Svuota")},
        {QStringLiteral("fui.log.pause"), QStringLiteral("Pausa")},
        {QStringLiteral("fui.log.copy"), QStringLiteral("Copia")},
        {QStringLiteral("fui.log.save"), QStringLiteral("Salva")},
        {QStringLiteral("fui.log.errors"), QStringLiteral("Errori")},
        {QStringLiteral("fui.log.warnings"), QStringLiteral("Avvisi")},
        {QStringLiteral("fui.log.info"), QStringLiteral("Informazioni")},
        {QStringLiteral("fui.log.debug"), QStringLiteral("Debug")},
        {QStringLiteral("fui.log.trace"), QStringLiteral("Traccia")},
        {QStringLiteral("fui.log.text"), QStringLiteral("Testo")},
        {QStringLiteral("fui.log.savetitle"), QStringLiteral("Salva il log")},
        {QStringLiteral("fui.log.notsaved"), QStringLiteral("Impossibile salvare il log.")},
        {QStringLiteral("fui.log.notsavedto"), QStringLiteral("Impossibile salvare il log in «%1».")},
        {QStringLiteral("fui.minimize"), QStringLiteral("Riduci a icona")},
        {QStringLiteral("fui.maximize"), QStringLiteral("Ingrandisci")},
        {QStringLiteral("fui.restore"), QStringLiteral("Ripristina")},
        {QStringLiteral("fui.close"), QStringLiteral("Chiudi")},
    };
    return table;
}

// Each source overrides the one before. For "fui.cancel" with the fallback "Cancel", the language
// "en" gives "Cancel" and "it" gives "Annulla"; a store then receives that text as the default for
// the key.
QString FLang::T(const QString& key, const QString& fallback)
{
    QString text = fallback;
    FONDA::FSettings* store = nullptr;
    {
        std::lock_guard guard(lock);
        const auto table = Languages().constFind(language);
        if (table != Languages().constEnd()) {
            const auto found = table->constFind(key);
            if (found != table->constEnd())
                text = *found;
        }
        store = overrideStore;
    }
    // Outside our lock: the store takes its own.
    if (store)
        text = store->GetString(key, text);
    return text;
}

void FLang::Bind(QObject* control, const char* property, const QString& key, const QString& fallback)
{
    if (!control)
        throw std::invalid_argument("FLang.Bind: no control");
    if (!property || !*property)
        throw std::invalid_argument("FLang.Bind: no property");
    // Must come before the guard: T takes the same mutex and would deadlock under it.
    control->setProperty(property, T(key, fallback));
    std::lock_guard guard(lock);
    PruneLocked();
    // Binding a property a second time adds another entry; Refresh goes through them in order, so
    // the later key stays visible.
    bindings.push_back({control, QByteArray(property), key, fallback});
}

// Input fields give their placeholder, as their text belongs to the user. The order matters: a
// QLabel without a parent is caught by the first test and gives "text", not "windowTitle".
const char* FLang::TextProperty(const QObject* control)
{
    if (!control)
        return nullptr;
    // Checked by class name so that this library needs no widgets; the most specific kinds come first.
    if (control->inherits("QLabel") || control->inherits("QAction"))
        return "text";
    if (control->inherits("QMenu") || control->inherits("QGroupBox"))
        return "title";
    if (control->inherits("QLineEdit") || control->inherits("QTextEdit") || control->inherits("QPlainTextEdit"))
        return "placeholderText";
    if (control->inherits("QAbstractButton"))
        return "text";
    if (control->isWidgetType() && control->parent() == nullptr)
        return "windowTitle";
    return nullptr;
}

QObject* FLang::Tr(QObject* control, const QString& key, const QString& fallback)
{
    const char* property = TextProperty(control);
    if (!property) {
        const std::string type = control ? control->metaObject()->className() : "null";
        throw std::invalid_argument("Tr: no text property on " + type + "; use FLang.Bind");
    }
    Bind(control, property, key, fallback);
    return control;
}

QString FLang::Language()
{
    std::lock_guard guard(lock);
    return language;
}

void FLang::SetLanguage(const QString& code)
{
    std::lock_guard guard(lock);
    language = code;
}

FONDA::FSettings* FLang::OverrideStore()
{
    std::lock_guard guard(lock);
    return overrideStore;
}

void FLang::SetOverrideStore(FONDA::FSettings* store)
{
    std::lock_guard guard(lock);
    overrideStore = store;
}

void FLang::Refresh()
{
    std::vector<Binding> live;
    {
        std::lock_guard guard(lock);
        PruneLocked();
        // Works on a copy because T locks again and a property change may run code that adds
        // bindings.
        live = bindings;
    }
    for (const Binding& binding : live) {
        // Checked again for each binding, since setting an earlier one may have destroyed this
        // control.
        if (QObject* control = binding.control.data())
            control->setProperty(binding.property.constData(), T(binding.key, binding.fallback));
    }
}

int FLang::BindingCount()
{
    std::lock_guard guard(lock);
    PruneLocked();
    return static_cast<int>(bindings.size());
}

} // namespace FUI
