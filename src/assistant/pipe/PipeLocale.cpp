#include "assistant/pipe/PipeLocale.h"
#include "fonda/os/FErroriSistema.h"

#include "fonda/os/FCartellaUtente.h"
#include "fonda/os/FPresaLocale.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace Nivara {

QString PipeLocale::NomeSicuro(const QString& nome)
{
    QString sicuro;
    sicuro.reserve(nome.size());
    bool inizio = true;
    for (const QChar c : nome) {
        const char16_t u = c.unicode();
        const bool semplice = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                              u == '-' || u == '_' || u == '.';
        // "../a.b" becomes "___a.b": both leading dots and the slash are replaced, while the later
        // dot stays because inizio is false by then.
        if (!semplice || (inizio && u == '.'))
            sicuro += u'_';
        else
            sicuro += c;
        inizio = inizio && u == '.';
    }
    return sicuro;
}

QString PipeLocale::NomeUtente()
{
    return QStringLiteral("NIVARA_MCP_") + FONDA::FIdentita::NomeUtente();
}

QString PipeLocale::VerificaCartella(const QString& cartella, FONDA::FIdUtente uid)
{
    using Stato = FONDA::FCartellaUtente::Stato;
    const FONDA::FCartellaUtente::Esame esame = FONDA::FCartellaUtente::Esamina(cartella, uid);
    switch (esame.stato) {
    case Stato::Privata:
        return {};
    case Stato::Manca:
    case Stato::Illeggibile:
        return QStringLiteral("cartella «%1» non disponibile: %2").arg(cartella, Errore(esame.errore));
    case Stato::Collegamento:
        return QStringLiteral("la cartella «%1» e' un collegamento simbolico").arg(cartella);
    case Stato::NonCartella:
        return QStringLiteral("«%1» non e' una cartella").arg(cartella);
    case Stato::AltroUtente:
        return QStringLiteral("la cartella «%1» appartiene a un altro utente (uid %2)")
            .arg(cartella)
            .arg(esame.proprietario);
    case Stato::Aperta:
        return QStringLiteral("la cartella «%1» e' aperta ad altri utenti (permessi %2)")
            .arg(cartella, QString::number(esame.permessi, 8).rightJustified(4, u'0'));
    }
    return {};
}

QString PipeLocale::Cartella(bool crea, QString* errore)
{
    const FONDA::FIdUtente uid = FONDA::FIdentita::IdUtente();
    // The session's own runtime folder when it is what it should be; otherwise a private one of ours.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && VerificaCartella(runtime, uid).isEmpty())
        return QDir::cleanPath(runtime);

    // The expected name first; when someone else holds it (their folder, a link, a file, one open to others),
    // the next of a short fixed series, so that the bridge finds by the same walk the folder the window made.
    using Stato = FONDA::FCartellaUtente::Stato;
    const QString base = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/nivara-") + QString::number(uid);
    QString primo;
    for (int i = 1; i <= CartelleRiserva; ++i) {
        const QString nostra = i == 1 ? base : base + u'-' + QString::number(i);
        const FONDA::FCartellaUtente::Esame esame = FONDA::FCartellaUtente::Esamina(nostra, uid);
        if (esame.stato == Stato::Privata)
            return nostra;
        if (esame.stato == Stato::Manca) {
            if (!crea)
                return {}; // no window has made it yet: not a fault
            if (const int fallita = FONDA::FCartellaUtente::Crea(nostra); fallita != 0) {
                if (errore)
                    *errore = QStringLiteral("cartella «%1» non creata: %2").arg(nostra, Errore(fallita));
                return {};
            }
            // Made now or by someone quicker: either way it must be ours alone.
            if (VerificaCartella(nostra, uid).isEmpty())
                return nostra;
        }
        if (esame.stato == Stato::Illeggibile) {
            if (errore)
                *errore = VerificaCartella(nostra, uid);
            return {};
        }
        if (primo.isEmpty())
            primo = VerificaCartella(nostra, uid);
    }
    if (errore)
        *errore = QStringLiteral("nessuna cartella privata per la pipe (%1 provate): %2").arg(CartelleRiserva).arg(primo);
    return {};
}

QString PipeLocale::Percorso(const QString& nome, bool crea, QString* errore)
{
    const QString cartella = Cartella(crea, errore);
    if (cartella.isEmpty())
        return {};
    const QString percorso = cartella + u'/' + NomeSicuro(nome);
    if (QFile::encodeName(percorso).size() > FONDA::FPresaLocale::LunghezzaMassima()) {
        if (errore)
            *errore = QStringLiteral("il percorso della pipe «%1» e' troppo lungo").arg(percorso);
        return {};
    }
    return percorso;
}

std::optional<FONDA::FIdUtente> PipeLocale::UidPari(int fd)
{
    return FONDA::FPresaLocale::UtentePari(fd);
}

QString PipeLocale::VerificaPari(int fd, FONDA::FIdUtente atteso)
{
    const std::optional<FONDA::FIdUtente> uid = UidPari(fd);
    if (!uid)
        return QStringLiteral("utente dell'altro capo sconosciuto: %1").arg(Errore(errno));
    if (*uid != atteso)
        return QStringLiteral("l'altro capo e' di un altro utente (uid %1)").arg(*uid);
    return {};
}

bool PipeLocale::ScriviTutto(int fd, const char* dati, qsizetype n)
{
    return FONDA::FPresaLocale::ScriviTutto(fd, dati, n);
}

QString PipeLocale::Errore(int numero)
{
    return FONDA::FErroriSistema::Testo(numero);
}

} // namespace Nivara
