#include "assistant/tools/VerificaConnessione.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace Nivara {

namespace {

// ssh settings that run a local command, load a library or pull in other settings.
const QStringList Vietate = {
    QStringLiteral("proxycommand"),     QStringLiteral("localcommand"),        QStringLiteral("permitlocalcommand"),
    QStringLiteral("knownhostscommand"), QStringLiteral("pkcs11provider"),     QStringLiteral("securitykeyprovider"),
    QStringLiteral("match"),            QStringLiteral("include"),
};

// The options of ssh that take a value, as ssh itself reads them.
const QString ConValore = QStringLiteral("BbcDEeFIiJLlmOoPpQRSWw");

bool HaControllo(const QString& testo)
{
    return std::any_of(testo.cbegin(), testo.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// "Name=value" or "Name value": is Name one of the forbidden settings?
bool ImpostazioneVietata(const QString& valore)
{
    static const QRegularExpression fine(QStringLiteral("[=\\s]"));
    const QString nome = valore.section(fine, 0, 0).trimmed().toLower();
    return Vietate.contains(nome);
}

} // namespace

std::optional<QString> VerificaConnessione::OpzioneVietata(const QString& opzioniSsh)
{
    static const QRegularExpression spazi(QStringLiteral("\\s+"));
    const QStringList pezzi = opzioniSsh.split(spazi, Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < pezzi.size(); ++i) {
        const QString& pezzo = pezzi[i];
        // Any mention of a forbidden setting is refused, however it is spelt or quoted.
        const QString minuscolo = pezzo.toLower();
        for (const QString& vietata : Vietate)
            if (vietata != QLatin1String("match") && vietata != QLatin1String("include") && minuscolo.contains(vietata))
                return pezzo;
        if (ImpostazioneVietata(QString(pezzo).remove(QLatin1Char('"')).remove(QLatin1Char('\''))))
            return pezzo;
        if (pezzo.size() < 2 || pezzo[0] != QLatin1Char('-'))
            continue;
        for (qsizetype j = 1; j < pezzo.size(); ++j) {
            const QChar lettera = pezzo[j];
            // -F: another configuration file; -I: a PKCS#11 library.
            if (lettera == QLatin1Char('F') || lettera == QLatin1Char('I'))
                return pezzo;
            if (!ConValore.contains(lettera))
                continue;
            QString valore = pezzo.mid(j + 1);
            if (valore.isEmpty() && i + 1 < pezzi.size())
                valore = pezzi[++i];
            if (lettera == QLatin1Char('o')) {
                valore.remove(QLatin1Char('"')).remove(QLatin1Char('\''));
                if (ImpostazioneVietata(valore))
                    return pezzo + (pezzo.size() == 2 ? QStringLiteral(" ") + valore : QString());
            }
            break;
        }
    }
    return std::nullopt;
}

std::optional<QString> VerificaConnessione::Rifiuto(const Connessione& record)
{
    const std::pair<const char*, const QString*> campi[] = {
        {"nome", &record.Nome},   {"tipo", &record.Tipo},           {"porta", &record.Porta},
        {"formato", &record.Formato}, {"host", &record.Host},       {"chiave_ssh", &record.ChiaveSsh},
        {"opzioni_ssh", &record.OpzioniSsh}, {"invio", &record.Invio},
    };
    for (const auto& [campo, valore] : campi)
        if (HaControllo(*valore))
            return QStringLiteral("\u00AB") + QLatin1String(campo) +
                   QStringLiteral("\u00BB non puo' contenere a capo o altri caratteri di controllo");
    // ssh would read such a host as an option.
    if (record.Host.trimmed().startsWith(QLatin1Char('-')))
        return QStringLiteral("host non valido: \u00AB") + record.Host + QStringLiteral("\u00BB");
    if (const auto opzione = OpzioneVietata(record.OpzioniSsh))
        return QStringLiteral("opzione ssh non permessa dall'assistente: \u00AB") + *opzione +
               QStringLiteral("\u00BB (comandi e librerie si impostano solo nella finestra delle connessioni)");
    return std::nullopt;
}

} // namespace Nivara
