#include "fonda/updates/FCartellaPrivata.h"
#include "fonda/os/FErroriSistema.h"

#include "fonda/updates/FFileException.h"

#include <QDir>
#include <QFile>

#if defined(Q_OS_UNIX)
#include "fonda/os/FCartellaUtente.h"

#include <cstring>
#endif

namespace FONDA {

namespace {

[[noreturn]] void Fallisci(const QString& percorso, const QString& perche)
{
    throw FFileException(QStringLiteral("cartella ") + QDir::toNativeSeparators(percorso) + QStringLiteral(": ")
                         + perche);
}

#if defined(Q_OS_UNIX)
QString ErroreDiSistema(int numero)
{
    return FErroriSistema::Testo(numero);
}

void Privata(const QString& percorso)
{
    using Stato = FCartellaUtente::Stato;
    if (const int fallita = FCartellaUtente::Crea(percorso))
        Fallisci(percorso, QStringLiteral("non si crea (") + ErroreDiSistema(fallita) + u')');
    const FCartellaUtente::Esame esame = FCartellaUtente::Esamina(percorso, FIdentita::IdUtente());
    switch (esame.stato) {
    case Stato::Manca:
    case Stato::Illeggibile:
        Fallisci(percorso, QStringLiteral("non si legge (") + ErroreDiSistema(esame.errore) + u')');
    case Stato::Collegamento:
    case Stato::NonCartella:
        Fallisci(percorso, QStringLiteral("non e' una cartella vera"));
    case Stato::AltroUtente:
        Fallisci(percorso, QStringLiteral("appartiene a un altro utente"));
    case Stato::Aperta:
    case Stato::Privata:
        break;
    }
    if (esame.permessi != 0700) {
        if (const int fallita = FCartellaUtente::Restringi(percorso))
            Fallisci(percorso, QStringLiteral("non si rende privata (") + ErroreDiSistema(fallita) + u')');
    }
}
#else
void Privata(const QString& percorso)
{
    // Elsewhere the parent is already the user's own profile folder.
    if (!QDir().mkpath(percorso))
        Fallisci(percorso, QStringLiteral("non si crea"));
}
#endif

} // namespace

QString FCartellaPrivata::Crea(const QString& genitore, const QStringList& livelli)
{
    QString percorso = QDir::cleanPath(QDir(genitore).absolutePath());
    if (!QDir().mkpath(percorso))
        Fallisci(percorso, QStringLiteral("non si crea"));
    for (const QString& livello : livelli) {
        // A separator would make several levels in one step, leaving the middle ones unchecked,
        // and ".." would climb out of genitore.
        if (livello.isEmpty() || livello == QLatin1String(".") || livello == QLatin1String("..")
            || livello.contains(u'/') || livello.contains(u'\\'))
            Fallisci(percorso + u'/' + livello, QStringLiteral("nome non ammesso"));
        percorso += u'/' + livello;
        Privata(percorso);
    }
    return percorso;
}

QString FCartellaPrivata::NomeSicuro(const QString& nome, const QString& riserva)
{
    QString sicuro;
    sicuro.reserve(nome.size());
    for (const QChar c : nome) {
        // Plain ASCII ranges, so accented letters are replaced too: "più 1.exe" becomes
        // "pi__1.exe".
        const bool ammesso = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                             || c == u'.' || c == u'-' || c == u'_' || c == u'+';
        sicuro += ammesso ? c : u'_';
    }
    // Tested after the replacement, on the name that will really be used; riserva is returned as
    // given, without filtering.
    if (sicuro.isEmpty() || sicuro == QLatin1String(".") || sicuro == QLatin1String(".."))
        return riserva;
    return sicuro;
}

} // namespace FONDA
