#include "shell/macros/Macro.h"

#include "connections/record/Connessione.h"
#include "fonda/settings/FSettings.h"
#include "fui/kit/FAva.h"

#include <QCollator>

#include <algorithm>
#include <stdexcept>

namespace Nivara {

namespace {

const QString kInizio = QStringLiteral("macro.");
const QString kInvio = QStringLiteral(".invio");

// The name goes in as it is, dots included, so field names must not contain a dot: Togli relies on
// that to tell a macro's own keys from those of a longer name.
QString Chiave(const QString& nome, const char* campo)
{
    return kInizio + nome + u'.' + QLatin1String(campo);
}

// Gives 0 to 15, or -1 for a character that is no hex digit; 'f' gives 102 - 97 + 10 = 15.
int Esa(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QString Macro::Riassunto() const
{
    QString prima = Righe.isEmpty() ? QString() : Righe.first();
    if (prima.size() > 40)
        prima = prima.left(40) + u'\u2026';
    if (Righe.size() >= 2)
        prima += QStringLiteral("  (+") + QString::number(Righe.size() - 1) + QStringLiteral(" righe)");
    return prima;
}

std::optional<QString> Macro::NonValida() const
{
    if (auto errore = Connessione::NomeNonValido(Nome))
        return errore;
    // Runs before the space test because a tab is both: a line starting with one gets the advice
    // about control characters.
    for (const QString& riga : Righe)
        if (HaControllo(riga))
            return QStringLiteral("le righe non possono contenere a capo o altri caratteri di controllo: "
                                  "si scrivono \\r \\n \\t \\e \\0 \\xHH");
    // The settings file trims its values: outer spaces would be lost on the next start.
    for (const QString& riga : Righe)
        if (!riga.isEmpty() && (riga.front().isSpace() || riga.back().isSpace()))
            return QStringLiteral("una riga non puo' iniziare o finire con uno spazio: si scrive \\x20");
    if (HaControllo(Tasto))
        return QStringLiteral("tasto non valido: ") + Tasto + QStringLiteral(" (es. Ctrl+Alt+1, Shift+F6)");
    return std::nullopt;
}

void Macro::Salva(FONDA::FSettings& settings) const
{
    if (const auto errore = NonValida())
        throw std::invalid_argument(errore->toStdString());
    // Written even when false, since Nomi and Leggi look for the presence of this key and not its
    // value.
    settings.Change(Chiave(Nome, "invio"), Invio);
    settings.Change(Chiave(Nome, "pausa"), std::max(0, Pausa));
    settings.Change(Chiave(Nome, "tasto"), Tasto);
    settings.SetList(Chiave(Nome, "righe"), Righe);
    settings.Save();
}

QStringList Macro::Nomi(FONDA::FSettings& settings)
{
    QStringList nomi;
    for (const QString& chiave : settings.Keys()) {
        // The length test stops prefix and suffix from sharing a dot: "macro.invio" has 11
        // characters, fewer than 6 + 6, yet would pass both comparisons.
        if (chiave.size() < kInizio.size() + kInvio.size() || !chiave.startsWith(kInizio, Qt::CaseInsensitive) ||
            !chiave.endsWith(kInvio, Qt::CaseInsensitive))
            continue;
        const QString nome = chiave.mid(kInizio.size(), chiave.size() - kInizio.size() - kInvio.size());
        // Names differing only in case count as one macro, and the first spelling met is kept.
        const bool doppio = std::any_of(nomi.cbegin(), nomi.cend(), [&nome](const QString& n) {
            return n.compare(nome, Qt::CaseInsensitive) == 0;
        });
        if (!doppio)
            nomi << nome;
    }
    QCollator ordine;
    ordine.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(nomi.begin(), nomi.end(), [&ordine](const QString& a, const QString& b) { return ordine.compare(a, b) < 0; });
    return nomi;
}

QList<Macro> Macro::Tutte(FONDA::FSettings& settings)
{
    QList<Macro> tutte;
    for (const QString& nome : Nomi(settings))
        if (auto macro = Leggi(settings, nome))
            tutte << *macro;
    return tutte;
}

std::optional<Macro> Macro::Leggi(FONDA::FSettings& settings, const QString& nome)
{
    if (!settings.Contains(Chiave(nome, "invio")))
        return std::nullopt;
    Macro macro;
    macro.Nome = nome;
    macro.Invio = settings.GetBool(Chiave(nome, "invio"), true);
    macro.Pausa = std::max(0, settings.GetInt(Chiave(nome, "pausa"), 0));
    macro.Tasto = settings.GetString(Chiave(nome, "tasto"), QString());
    macro.Righe = settings.GetList(Chiave(nome, "righe"));
    return macro;
}

void Macro::Togli(FONDA::FSettings& settings, const QString& nome)
{
    // Only this macro's own keys: "macro.a.b.invio" also begins with "macro.a.", but the rest of it
    // holds another dot, so it belongs to the macro named "a.b".
    const QString prefisso = kInizio + nome + u'.';
    for (const QString& chiave : settings.Keys())
        if (chiave.startsWith(prefisso, Qt::CaseInsensitive) && !chiave.mid(prefisso.size()).contains(u'.'))
            settings.Remove(chiave);
    settings.Save();
}

QByteArray Macro::Byte(const QString& riga)
{
    QByteArray uscita;
    QString testo; // plain characters gathered, so that surrogate pairs become UTF-8 whole
    // Called before each decoded byte is appended, or text gathered earlier would land after it.
    const auto versa = [&] {
        uscita += testo.toUtf8();
        testo.clear();
    };
    const qsizetype n = riga.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = riga[i];
        if (c != u'\\' || i + 1 >= n) {
            testo += c; // a backslash at the very end stays a backslash
            continue;
        }
        // -1 means no escape was recognised; 0 cannot serve because \0 yields a zero byte.
        int byte = -1;
        int lunghezza = 2;
        switch (riga[i + 1].unicode()) {
        case u'r': byte = '\r'; break;
        case u'n': byte = '\n'; break;
        case u't': byte = '\t'; break;
        case u'e': byte = 0x1b; break;
        case u'0': byte = 0; break;
        case u'\\': byte = '\\'; break;
        case u'x':
            // Both digits must lie inside the line: \x41 gives 4 * 16 + 1 = 65, while \x4 at the
            // end stays text.
            if (i + 3 < n && Esa(riga[i + 2]) >= 0 && Esa(riga[i + 3]) >= 0) {
                byte = Esa(riga[i + 2]) * 16 + Esa(riga[i + 3]);
                lunghezza = 4;
            }
            break;
        default: break;
        }
        if (byte < 0) {
            // Anything else after a backslash is kept as written, the backslash included.
            testo += c;
            // Only the backslash is consumed here; the next turn adds the following character, so
            // \q stays \q.
            continue;
        }
        versa();
        // Appended raw, not as UTF-8: \xE8 gives one byte, a typed è gives two.
        uscita += static_cast<char>(byte);
        // The loop adds the last step itself, so \xHH starting at 0 continues at 4.
        i += lunghezza - 1;
    }
    versa();
    return uscita;
}

QString Macro::TastoQt(const QString& tasto)
{
    QStringList parti = tasto.trimmed().split(u'+');
    // A reference into the list, so changing it changes the joined result: "Ctrl+PageUp" becomes
    // "Ctrl+PgUp".
    QString& chiave = parti.last();
    if (chiave.compare(QLatin1String("PageUp"), Qt::CaseInsensitive) == 0)
        chiave = QStringLiteral("PgUp");
    else if (chiave.compare(QLatin1String("PageDown"), Qt::CaseInsensitive) == 0)
        chiave = QStringLiteral("PgDown");
    return parti.join(u'+');
}

bool Macro::TastoValido(const QString& tasto)
{
    try {
        // The result is dropped: only std::invalid_argument means no, and other exceptions reach
        // the caller.
        FUI::FAva::HotKey(nullptr, TastoQt(tasto));
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

} // namespace Nivara
