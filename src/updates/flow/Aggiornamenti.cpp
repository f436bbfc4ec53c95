#include "updates/flow/Aggiornamenti.h"

#include "fonda/updates/FAggiornamento.h"
#include "fonda/updates/FAggiornamentoException.h"
#include "fonda/updates/FAsync.h"
#include "fonda/updates/FFileException.h"
#include "fonda/updates/FRichiestaWebException.h"
#include "fonda/updates/FTempoScadutoException.h"
#include "fonda/updates/FVersione.h"
#include "fui/log/FLog.h"
#include "updates/flow/AvvioInstallatore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <utility>

namespace Nivara {

using FONDA::FAggiornamento;

namespace {

QString Testo(const QUrl& indirizzo)
{
    return indirizzo.toString();
}

// A file already downloaded earlier that is still exactly the announced package.
bool GiaVerificato(const QString& file, const FONDA::FPacchettoAggiornamento& pacchetto)
{
    const QFileInfo info(file);
    // The size is compared first, which spares hashing a file that cannot match.
    if (!info.isFile() || info.size() != pacchetto.Byte)
        return false;
    try {
        // Only the announced hash is trimmed and lowered; the comparison is exact and relies on
        // Sha256 returning lower-case digits.
        return FAggiornamento::Sha256(file) == pacchetto.Sha256.trimmed().toLower();
    } catch (const FONDA::FFileException&) {
        return false; // downloaded again, and the new file replaces it
    }
}

// Whether cartella is sistema or lies below it, ignoring case.
bool Dentro(const QString& cartella, const QString& sistema)
{
    // Without this test an empty sistema would become "/" further down and contain every absolute
    // Unix path.
    if (cartella.isEmpty() || sistema.isEmpty())
        return false;
    const QString c = QDir::cleanPath(QDir::fromNativeSeparators(cartella));
    QString s = QDir::cleanPath(QDir::fromNativeSeparators(sistema));
    if (c.compare(s, Qt::CaseInsensitive) == 0)
        return true;
    // The closing slash keeps the match on whole folder names: "C:/Program Files (x86)/App" is not
    // below "C:/Program Files". A root such as "C:/" already ends in one.
    if (!s.endsWith(u'/'))
        s += u'/';
    return c.startsWith(s, Qt::CaseInsensitive);
}

} // namespace

Aggiornamenti::Aggiornamenti(AmbienteAggiornamenti ambiente) : ambiente_(std::move(ambiente)) {}

std::optional<QString> Aggiornamenti::SenzaSito(bool costruitaSenza, const QString& sito, const QString& variabile)
{
    // A build without the check asks nobody, whatever the environment says.
    if (costruitaSenza)
        return QString::fromUtf8(TestoDistribuzione);
    if (variabile.trimmed().isEmpty() && sito.trimmed().isEmpty())
        return QString::fromUtf8(TestoSenzaSito);
    return std::nullopt;
}

std::optional<QString> Aggiornamenti::SenzaSito()
{
#ifdef NIVARA_SENZA_AGGIORNAMENTI
    constexpr bool costruitaSenza = true;
#else
    constexpr bool costruitaSenza = false;
#endif
    return SenzaSito(costruitaSenza, FAggiornamento::Sito().toString(), qEnvironmentVariable(VariabileIndirizzo));
}

QUrl Aggiornamenti::Indirizzo()
{
    if (SenzaSito())
        return {};
    const QString variabile = qEnvironmentVariable(VariabileIndirizzo).trimmed();
    if (!variabile.isEmpty())
        return QUrl(variabile);
    return FAggiornamento::IndirizzoElencoPredefinito();
}

bool Aggiornamenti::PerTutti() const
{
    for (const QString& sistema : ambiente_.CartelleDiSistema)
        if (Dentro(ambiente_.CartellaProgramma, sistema))
            return true;
    return false;
}

FONDA::FClienteWeb Aggiornamenti::Http() const
{
    FONDA::FClienteWeb client;
    // Ten minutes, used both for reading the list and for the package download.
    client.Timeout = std::chrono::seconds(600);
    client.UserAgent = FAggiornamento::UserAgent(ambiente_.VersioneProgramma);
    return client;
}

QFuture<ControlloAggiornamenti> Aggiornamenti::Controlla(bool scarica, const FONDA::FAnnullamento& annullamento) const
{
    // The address is read here, on the caller's thread, once for the whole check.
    const QUrl indirizzo = Indirizzo();
    // The task holds its own copy of this object, so the caller may destroy the original while the
    // check is still running.
    return FONDA::FAsync::Avvia([copia = *this, indirizzo, scarica, annullamento] {
        return copia.ControllaDa(indirizzo, scarica, annullamento);
    });
}

QFuture<ControlloAggiornamenti> Aggiornamenti::Scarica(ControlloAggiornamenti risultato,
                                                       const FONDA::FAnnullamento& annullamento) const
{
    return FONDA::FAsync::Avvia([copia = *this, risultato = std::move(risultato), annullamento]() mutable {
        return copia.ScaricaOra(std::move(risultato), annullamento);
    });
}

ControlloAggiornamenti Aggiornamenti::ControllaOra(bool scarica, const FONDA::FAnnullamento& annullamento) const
{
    return ControllaDa(Indirizzo(), scarica, annullamento);
}

ControlloAggiornamenti Aggiornamenti::ControllaDa(const QUrl& indirizzo, bool scarica,
                                                  const FONDA::FAnnullamento& annullamento) const
{
    ControlloAggiornamenti risultato;
    // No address: this build looks for updates nowhere, and says why.
    if (indirizzo.isEmpty()) {
        risultato.Esito = EsitoAggiornamento::Errore;
        risultato.Messaggio = SenzaSito().value_or(QString::fromUtf8(TestoSenzaSito));
        return risultato;
    }
    try {
        const FONDA::FElencoAggiornamenti elenco =
            FAggiornamento::LeggiElenco(Http(), indirizzo, ambiente_.ChiavePubblica, annullamento);
        risultato.Versione = elenco.Versione.ToString();
        risultato.Note = elenco.NotePer(QStringLiteral("it"));

        // A build without a readable version counts as 0.0.0: any release is newer.
        FONDA::FVersione questa;
        FONDA::FVersione::Prova(ambiente_.VersioneProgramma, questa);
        if (elenco.Versione.CompareTo(questa) <= 0) {
            risultato.Esito = EsitoAggiornamento::Aggiornato;
            return risultato;
        }

        risultato.Pacchetto = elenco.Per(Piattaforma());
        const std::optional<QString> avviso =
            risultato.Pacchetto ? NonInstallabile()
                                : std::optional<QString>(QStringLiteral("nella versione ") + risultato.Versione
                                                         + QStringLiteral(" non c'e' il pacchetto per ")
                                                         + Piattaforma());
        if (avviso) {
            risultato.Esito = EsitoAggiornamento::SoloAvviso;
            risultato.Messaggio = *avviso;
            return risultato;
        }
        risultato.Esito = EsitoAggiornamento::Disponibile;
    } catch (...) {
        return Errore(risultato, std::current_exception(), indirizzo);
    }
    if (scarica)
        return ScaricaOra(std::move(risultato), annullamento);
    return risultato;
}

ControlloAggiornamenti Aggiornamenti::ScaricaOra(ControlloAggiornamenti risultato,
                                                 const FONDA::FAnnullamento& annullamento) const
{
    if (risultato.Esito != EsitoAggiornamento::Disponibile || !risultato.Pacchetto)
        return risultato;
    const FONDA::FPacchettoAggiornamento pacchetto = *risultato.Pacchetto;
    try {
        // A folder of this user's own rather than the shared temporary folder: a file that is later run must not
        // be one that somebody else could have put there.
        const QString file = FAggiornamento::PercorsoPacchetto(pacchetto, risultato.Versione);
        // A package left by an earlier run is reused if size and hash still match; otherwise it is
        // fetched to the same path.
        if (!GiaVerificato(file, pacchetto))
            FAggiornamento::Scarica(Http(), pacchetto, file, {}, annullamento);
        risultato.Installatore = QDir::toNativeSeparators(file);
        risultato.Esito = EsitoAggiornamento::Pronto;
        FUI::FLog::Info(QStringLiteral("aggiornamento ") + risultato.Versione
                        + QStringLiteral(" scaricato e verificato: ") + risultato.Installatore);
    } catch (...) {
        // Changes risultato in place, so version, notes and package survive a failed download;
        // only the outcome and the message are replaced.
        Errore(risultato, std::current_exception(), pacchetto.Indirizzo);
    }
    return risultato;
}

ControlloAggiornamenti& Aggiornamenti::Errore(ControlloAggiornamenti& risultato, std::exception_ptr errore,
                                              const QUrl& indirizzo)
{
    QString messaggio;
    try {
        // Needs a non-null pointer, which both callers get from current_exception inside a catch.
        // The first matching handler wins, so the specific types must stay ahead of
        // std::exception.
        std::rethrow_exception(errore);
    } catch (const FONDA::FRichiestaWebException& e) {
        // Status 0 is treated as no answer at all and shows the host with the reason; any other
        // status, say 503, shows the number and the full address.
        if (e.Stato() == 404)
            messaggio = QStringLiteral("sul sito non c'e' ") + Testo(indirizzo) + QStringLiteral(" (404)");
        else if (e.Stato() != 0)
            messaggio = QStringLiteral("il sito risponde ") + QString::number(e.Stato()) + QStringLiteral(" (")
                        + Testo(indirizzo) + u')';
        else
            messaggio = QStringLiteral("il sito non si raggiunge (") + indirizzo.host() + QStringLiteral("): ")
                        + e.Messaggio();
    } catch (const FONDA::FTempoScadutoException&) {
        messaggio = QStringLiteral("il sito non risponde in tempo (") + indirizzo.host() + u')';
    } catch (const FONDA::FAggiornamentoException& e) {
        messaggio = e.Messaggio();
    } catch (const std::exception& e) {
        messaggio = QString::fromUtf8(e.what());
    } catch (...) {
        messaggio = QStringLiteral("errore sconosciuto");
    }
    risultato.Esito = EsitoAggiornamento::Errore;
    risultato.Messaggio = messaggio;
    FUI::FLog::Warning(QStringLiteral("aggiornamenti: ") + messaggio);
    return risultato;
}

bool Aggiornamenti::AvviaInstallazione(const ControlloAggiornamenti& risultato, QString& errore) const
{
    // The file is looked for again because it may have been deleted since the download.
    if (risultato.Esito != EsitoAggiornamento::Pronto || !risultato.Pacchetto || risultato.Installatore.isEmpty()
        || !QFileInfo::exists(risultato.Installatore)) {
        errore = QStringLiteral("nessun aggiornamento pronto");
        return false;
    }
    QStringList argomenti{QStringLiteral("--silenzioso"), QStringLiteral("--avvia"), QStringLiteral("--aspetta"),
                          QString::number(QCoreApplication::applicationPid())};
    // A program living below one of the system folders is updated for all users, not just for this
    // one.
    if (PerTutti())
        argomenti.append(QStringLiteral("--tutti"));
    // The returned optional is a failure message, so a value means the installer did not start and
    // an empty one means it did.
    if (const auto fallito = AvvioInstallatore::Avvia(risultato.Installatore, risultato.Pacchetto->Byte,
                                                      risultato.Pacchetto->Sha256, argomenti)) {
        errore = *fallito;
        return false;
    }
    FUI::FLog::Info(QStringLiteral("aggiornamento ") + risultato.Versione + QStringLiteral(": installatore avviato (")
                    + risultato.Installatore + u')');
    return true;
}

} // namespace Nivara
