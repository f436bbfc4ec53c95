/*
 * Turns the JSON bytes of an update list into a FElencoAggiornamenti and answers lookups by
 * platform and language. Failures have two grades: a member of the wrong JSON kind throws
 * Illeggibile, which Analizza catches to refuse the whole list, while a package whose values are
 * missing or unacceptable is skipped and the rest are kept. A missing or unreadable version also
 * refuses the list; an unreadable date only leaves Data empty.
 */
#include "fonda/updates/FElencoAggiornamenti.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace FONDA {

namespace {

using Json = nlohmann::json;

// A member of the wrong JSON kind makes the whole list unreadable; this carries that out of the readers.
struct Illeggibile {};

// A text member: nothing when absent or null, the text when a string; any other kind is unreadable.
std::optional<QString> Testo(const Json& oggetto, const char* nome)
{
    const auto it = oggetto.find(nome);
    if (it == oggetto.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw Illeggibile{};
    return QString::fromStdString(it->get_ref<const std::string&>());
}

// "byte": nothing when absent or not a whole number within 64 bits; not a number at all is unreadable.
std::optional<qint64> Byte(const Json& oggetto)
{
    const auto it = oggetto.find("byte");
    if (it == oggetto.end())
        return std::nullopt;
    // Unlike the text members, a null here is a wrong kind and spoils the list.
    if (!it->is_number())
        throw Illeggibile{};
    // The parser stores whole numbers without a minus sign as unsigned, and is_number_integer is
    // true for those too, so the range check for the unsigned form has to come first.
    if (it->is_number_unsigned()) {
        const auto valore = it->get<std::uint64_t>();
        if (valore > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(valore);
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    // A fraction or exponent form such as 1024.0 is a floating value even when it is whole, so it
    // counts as no size and the package is skipped.
    return std::nullopt;
}

// Tries ISO 8601 first, then the RFC 2822 mail form, and converts to UTC:
// "2024-05-01T12:00:00+02:00" becomes 10:00 UTC.
std::optional<QDateTime> LeggiData(const QString& testo)
{
    const QString t = testo.trimmed();
    for (const Qt::DateFormat formato : {Qt::ISODateWithMs, Qt::RFC2822Date}) {
        const QDateTime letta = QDateTime::fromString(t, formato);
        if (letta.isValid())
            return letta.toUTC();
    }
    return std::nullopt;
}

// QUrl keeps the scheme in lower case, so exact comparison is enough. A file address may have no
// host; the web schemes need one.
bool SchemaAmmesso(const QUrl& indirizzo)
{
    const QString schema = indirizzo.scheme();
    if (schema == QLatin1String("file"))
        return true;
    return (schema == QLatin1String("https") || schema == QLatin1String("http")) && !indirizzo.host().isEmpty();
}

std::optional<FPacchettoAggiornamento> Pacchetto(const Json& elemento, const QUrl& indirizzoElenco)
{
    if (!elemento.is_object())
        throw Illeggibile{};
    // Every member is read first, so that a wrong kind anywhere spoils the list even if the entry is skipped.
    const std::optional<QString> url = Testo(elemento, "url");
    const std::optional<QString> piattaforma = Testo(elemento, "piattaforma");
    const std::optional<QString> sha256 = Testo(elemento, "sha256");
    const std::optional<qint64> byte = Byte(elemento);

    if (!url || !piattaforma || !sha256 || !byte)
        return std::nullopt;
    // The digest is measured as written, without trimming, whereas spaces around the address are
    // tolerated.
    if (sha256->size() != 64 || *byte <= 0 || url->trimmed().isEmpty())
        return std::nullopt;
    const QUrl scritto(url->trimmed(), QUrl::StrictMode);
    if (!scritto.isValid())
        return std::nullopt;
    // A relative address has no scheme of its own, so the scheme can be judged only after
    // resolving: "pkg/a.zip" in a list at "/agg/elenco.json" becomes "/agg/pkg/a.zip" on the same
    // host.
    const QUrl indirizzo = indirizzoElenco.resolved(scritto);
    if (!indirizzo.isValid() || !SchemaAmmesso(indirizzo))
        return std::nullopt;

    FPacchettoAggiornamento pacchetto;
    pacchetto.Piattaforma = *piattaforma;
    pacchetto.Indirizzo = indirizzo;
    pacchetto.Sha256 = sha256->toLower();
    pacchetto.Byte = *byte;
    return pacchetto;
}

} // namespace

std::optional<FElencoAggiornamenti> FElencoAggiornamenti::Analizza(const QByteArray& byte, const QUrl& indirizzoElenco)
{
    // Strict JSON: no comments, no trailing commas; a parse failure comes back as a discarded value.
    const Json documento = Json::parse(byte.begin(), byte.end(), nullptr, false, false);
    if (documento.is_discarded() || !documento.is_object())
        return std::nullopt;
    try {
        FElencoAggiornamenti elenco;
        const std::optional<QString> versione = Testo(documento, "versione");
        if (!versione || !FVersione::Prova(*versione, elenco.Versione))
            return std::nullopt;

        if (const std::optional<QString> data = Testo(documento, "data"))
            elenco.Data = LeggiData(*data);

        // A "note" member that is absent or not an object is passed over and leaves Note empty;
        // only a wrong kind inside the object refuses the list.
        const auto note = documento.find("note");
        if (note != documento.end() && note->is_object()) {
            for (auto it = note->begin(); it != note->end(); ++it) {
                if (!it->is_null() && !it->is_string())
                    throw Illeggibile{};
                // A null note is stored as an empty text, so NotePer finds that language and
                // returns the empty text instead of falling back.
                elenco.Note.insert(QString::fromStdString(it.key()),
                                   it->is_null() ? QString() : QString::fromStdString(it->get_ref<const std::string&>()));
            }
        }

        // As with the notes, a "pacchetti" that is not an array counts as no packages, and the
        // list is still returned.
        const auto pacchetti = documento.find("pacchetti");
        if (pacchetti != documento.end() && pacchetti->is_array()) {
            for (const Json& elemento : *pacchetti) {
                if (std::optional<FPacchettoAggiornamento> pacchetto = Pacchetto(elemento, indirizzoElenco))
                    elenco.Pacchetti.append(std::move(*pacchetto));
            }
        }
        return elenco;
    } catch (const Illeggibile&) {
        return std::nullopt;
    }
}

std::optional<FPacchettoAggiornamento> FElencoAggiornamenti::Per(const QString& piattaforma) const
{
    for (const FPacchettoAggiornamento& pacchetto : Pacchetti) {
        if (pacchetto.Piattaforma.compare(piattaforma, Qt::CaseInsensitive) == 0)
            return pacchetto;
    }
    return std::nullopt;
}

// The map's own lookup is case-sensitive, so every choice scans all the keys. If both "IT" and
// "it" were written, "IT" wins because it sorts first.
QString FElencoAggiornamenti::NotePer(const QString& lingua) const
{
    for (const QString& scelta : {lingua, QStringLiteral("en"), QStringLiteral("it")}) {
        for (auto it = Note.cbegin(); it != Note.cend(); ++it) {
            if (it.key().compare(scelta, Qt::CaseInsensitive) == 0)
                return it.value();
        }
    }
    return {};
}

} // namespace FONDA
