#include "transport/ssh/TrasportoSsh.h"

#include "fonda/pty/FPty.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>

namespace Nivara {

namespace {

// The ssh options that take a value, as its own option parser knows them: the value is
// the rest of the piece or, when nothing follows the letter, the next piece.
const QString OpzioniConValore = QStringLiteral("BbcDEeFIiJLlmOoPpQRSWw");

// ssh takes a host that begins with "-" for an option, and a blank or control character
// has no place in a host or user name.
bool HostValido(const QString& host)
{
    for (const QChar c : host) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    }
    // The user name, the host after it, and both inside an "ssh://" address.
    QString resto = host;
    if (resto.startsWith(QLatin1String("ssh://"), Qt::CaseInsensitive))
        resto = resto.mid(6);
    const int chiocciola = resto.lastIndexOf(QLatin1Char('@'));
    const QString nome = chiocciola < 0 ? resto : resto.mid(chiocciola + 1);
    return !host.startsWith(QLatin1Char('-')) && !resto.startsWith(QLatin1Char('-')) && !nome.isEmpty()
           && !nome.startsWith(QLatin1Char('-'));
}

} // namespace

TrasportoSsh::TrasportoSsh(const QString& host, int porta, const QString& opzioni, const QString& chiave, int colonne,
                           int righe)
    : TrasportoFiglio("SSH chiusura", colonne, righe), host_(host), opzioni_(opzioni), chiave_(chiave), porta_(porta)
{
}

QString TrasportoSsh::Nome() const
{
    QString nome = QStringLiteral("SSH ") + host_;
    if (porta_ != 22)
        nome += QLatin1Char(':') + QString::number(porta_);
    return nome;
}

std::optional<QString> TrasportoSsh::TrovaSsh()
{
    const char* path = std::getenv("PATH");
    const QStringList cartelle = QString::fromLocal8Bit(path ? path : "").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& cartella : cartelle) {
        const QString percorso = cartella + QStringLiteral("/ssh");
        if (QFileInfo(percorso).isFile())
            return percorso;
    }
    return std::nullopt;
}

std::optional<QStringList> TrasportoSsh::Argomenti(const QString& host, int porta, const QString& opzioni,
                                                   const QString& chiave, QString& errore)
{
    if (!HostValido(host)) {
        errore = QStringLiteral("host non valido: «") + host + QStringLiteral("»");
        return std::nullopt;
    }
    QStringList argomenti;
    if (porta != 22)
        argomenti << QStringLiteral("-p") << QString::number(porta);
    if (!chiave.isEmpty()) {
        if (!QFileInfo(chiave).isFile()) {
            errore = QStringLiteral("chiave SSH non trovata: ") + chiave;
            return std::nullopt;
        }
        if (chiave.endsWith(QLatin1String(".ppk"), Qt::CaseInsensitive)) {
            errore = QStringLiteral("le chiavi .ppk di PuTTY non vanno con OpenSSH: convertila con PuTTYgen "
                                    "(Conversions > Export OpenSSH key)");
            return std::nullopt;
        }
        argomenti << QStringLiteral("-i") << chiave << QStringLiteral("-o") << QStringLiteral("IdentitiesOnly=yes");
    }
    // Every piece must be an option or an option's value: ssh would take anything else for the
    // host, and what follows it for a command to run there.
    static const QRegularExpression spazi(QStringLiteral("[ \t]+"));
    const QStringList pezzi = opzioni.split(spazi, Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < pezzi.size(); ++i) {
        const QString& pezzo = pezzi[i];
        if (pezzo.size() < 2 || pezzo[0] != QLatin1Char('-') || pezzo == QLatin1String("--")) {
            errore = QStringLiteral("opzione ssh non valida: «") + pezzo + QStringLiteral("»");
            return std::nullopt;
        }
        argomenti << pezzo;
        for (qsizetype j = 1; j < pezzo.size(); ++j) {
            if (!OpzioniConValore.contains(pezzo[j]))
                continue;
            if (j + 1 == pezzo.size()) {
                if (i + 1 == pezzi.size()) {
                    errore = QStringLiteral("all'opzione ssh «-") + pezzo[j] + QStringLiteral("» manca il valore");
                    return std::nullopt;
                }
                argomenti << pezzi[++i];
            }
            break;
        }
    }
    argomenti << QStringLiteral("--") << host;
    return argomenti;
}

bool TrasportoSsh::Apri()
{
    const std::optional<QString> ssh = TrovaSsh();
    if (!ssh)
        return Fallisci(
            QStringLiteral("client ssh non trovato (su Windows: funzionalita' facoltativa «Client OpenSSH»)"));
    QString errore;
    const std::optional<QStringList> argomenti = Argomenti(host_, porta_, opzioni_, chiave_, errore);
    if (!argomenti)
        return Fallisci(errore);
    const auto motivo = [](FONDA::FPty& finito) {
        const int codice = finito.CodiceUscita();
        QString motivo = QStringLiteral("sessione ssh finita");
        if (codice != 0) {
            motivo = QStringLiteral("ssh uscito con codice ") + QString::number(codice);
            if (!finito.Motivo().isEmpty())
                motivo += QStringLiteral(": ") + finito.Motivo();
        }
        return motivo;
    };
    return Avvia(*ssh, *argomenti, QDir::homePath(), motivo, QStringLiteral("ssh non parte: "));
}

} // namespace Nivara
