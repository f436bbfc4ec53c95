#include "assistant/tools/VerificaConnessione.h"

#include "connections/record/Connessione.h"
#include "connections/record/OpzioniPermesse.h"

#include <QStringList>

#include <algorithm>

namespace Nivara {

std::optional<QString> VerificaConnessione::OpzioneVietata(const QString& opzioniSsh)
{
    const QStringList fuori = OpzioniPermesse::Fuori(opzioniSsh);
    if (fuori.isEmpty())
        return std::nullopt;
    return fuori.first();
}

std::optional<QString> VerificaConnessione::Rifiuto(const Connessione& record)
{
    if (std::optional<QString> lungo = Connessione::NomeTroppoLungo(record.Nome))
        return lungo;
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
               QStringLiteral("\u00BB (l'assistente puo' usare solo -p, -l, -4, -6, -C e -o con ConnectTimeout, "
                              "ServerAliveInterval, ServerAliveCountMax, StrictHostKeyChecking=yes|ask|accept-new, "
                              "HostKeyAlgorithms, KexAlgorithms, Ciphers, MACs, PubkeyAcceptedAlgorithms, "
                              "PreferredAuthentications, Compression, LogLevel, Port, User; le altre si impostano "
                              "nella finestra delle connessioni)");
    return std::nullopt;
}

} // namespace Nivara
