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

    const QString nostra = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/nivara-") + QString::number(uid);
    if (!crea && FONDA::FCartellaUtente::Esamina(nostra, uid).stato == FONDA::FCartellaUtente::Stato::Manca)
        return {}; // no window has made it yet: not a fault
    if (const int fallita = crea ? FONDA::FCartellaUtente::Crea(nostra) : 0; fallita != 0) {
        if (errore)
            *errore = QStringLiteral("cartella «%1» non creata: %2").arg(nostra, Errore(fallita));
        return {};
    }
    // Made now or found: either way it must be ours alone (someone else may have made it first).
    const QString motivo = VerificaCartella(nostra, uid);
    if (!motivo.isEmpty()) {
        if (errore)
            *errore = motivo;
        return {};
    }
    return nostra;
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
