#include "connections/record/OpzioniPermesse.h"

#include <QRegularExpression>

namespace Nivara {

namespace {

// Flags without a value; single letters, as ssh reads them grouped ("-4C").
const QString Semplici = QStringLiteral("46C");
// Options whose value is the next thing ssh reads: a port, a user name, a setting.
const QString ConValore = QStringLiteral("plo");
// Every option of ssh that takes a value, as ssh itself reads them.
const QString SshConValore = QStringLiteral("BbcDEeFIiJLlmOoPpQRSWw");

// The settings -o may name (compared without case, as ssh does).
const QStringList Impostazioni = {
    QStringLiteral("connecttimeout"),        QStringLiteral("serveraliveinterval"),
    QStringLiteral("serveralivecountmax"),   QStringLiteral("stricthostkeychecking"),
    QStringLiteral("hostkeyalgorithms"),     QStringLiteral("kexalgorithms"),
    QStringLiteral("ciphers"),               QStringLiteral("macs"),
    QStringLiteral("pubkeyacceptedalgorithms"), QStringLiteral("preferredauthentications"),
    QStringLiteral("compression"),           QStringLiteral("loglevel"),
    QStringLiteral("port"),                  QStringLiteral("user"),
};

// "Name=value" of one -o: a listed name and a plain value. StrictHostKeyChecking only where it still checks
// the host key ("no" and "off" would accept any).
bool ImpostazionePermessa(const QString& testo)
{
    const qsizetype uguale = testo.indexOf(u'=');
    if (uguale <= 0 || uguale + 1 == testo.size())
        return false;
    const QString nome = testo.left(uguale).toLower();
    const QString valore = testo.mid(uguale + 1);
    if (!Impostazioni.contains(nome))
        return false;
    // No quotes, no further '=', nothing ssh would read as a second word or expand.
    static const QRegularExpression semplice(QStringLiteral("^[A-Za-z0-9@._,+:^*!-]+$"));
    if (!semplice.match(valore).hasMatch())
        return false;
    if (nome == QLatin1String("stricthostkeychecking"))
        return QStringList{QStringLiteral("yes"), QStringLiteral("ask"), QStringLiteral("accept-new")}.contains(
            valore.toLower());
    return true;
}

} // namespace

QStringList OpzioniPermesse::Fuori(const QString& opzioni)
{
    static const QRegularExpression spazi(QStringLiteral("[ \t]+"));
    const QStringList pezzi = opzioni.split(spazi, Qt::SkipEmptyParts);
    QStringList fuori;
    for (qsizetype i = 0; i < pezzi.size(); ++i) {
        const QString& pezzo = pezzi[i];
        if (pezzo.size() < 2 || pezzo[0] != u'-' || pezzo == QLatin1String("--")) {
            fuori << pezzo;
            continue;
        }
        for (qsizetype j = 1; j < pezzo.size(); ++j) {
            const QChar lettera = pezzo[j];
            if (Semplici.contains(lettera))
                continue;
            if (!ConValore.contains(lettera)) {
                // Named with its value when ssh reads the next piece as that value.
                if (SshConValore.contains(lettera) && j + 1 == pezzo.size() && i + 1 < pezzi.size())
                    fuori << pezzo + u' ' + pezzi[++i];
                else
                    fuori << pezzo;
                break;
            }
            const bool separato = j + 1 == pezzo.size();
            QString valore = separato ? (i + 1 < pezzi.size() ? pezzi[++i] : QString()) : pezzo.mid(j + 1);
            const QString scritto = separato ? pezzo + u' ' + valore : pezzo;
            // A value that is itself an option is refused: what ssh makes of it is not worth guessing.
            if (valore.isEmpty() || valore.startsWith(u'-') ||
                (lettera == u'o' && !ImpostazionePermessa(valore)))
                fuori << scritto.trimmed();
            break;
        }
    }
    return fuori;
}

} // namespace Nivara
