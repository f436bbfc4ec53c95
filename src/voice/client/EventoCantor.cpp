/*
 * Builds an event record from the type and data text of one stream event, and turns such a record
 * into one line for logs. DalServer stores the type and raw text first, so they survive data that
 * cannot be parsed, then reads each member on its own. A member that is missing or of another kind
 * becomes an empty text, zero or false.
 */
#include "voice/client/EventoCantor.h"

#include "voice/client/LettoreJson.h"

namespace Cantor::Client {

EventoCantor EventoCantor::DalServer(const QString& tipo, const QString& dati)
{
    EventoCantor e;
    e.Tipo = tipo;
    e.Json = dati;
    const std::optional<nlohmann::json> json = LettoreJson::Analizza(dati.toUtf8());
    if (!json)
        return e;
    e.Id = LettoreJson::Stringa(*json, "id").value_or(QString());
    e.Applicazione = LettoreJson::Stringa(*json, "applicazione").value_or(QString());
    e.Zittito = LettoreJson::Booleano(*json, "zittito").value_or(false);
    e.Messaggio = LettoreJson::Stringa(*json, "messaggio").value_or(QString());
    e.Testo = LettoreJson::Stringa(*json, "testo").value_or(QString());
    e.Livello = LettoreJson::Numero(*json, "livello").value_or(0);
    return e;
}

QString EventoCantor::ToString() const
{
    QString t = Tipo;
    if (!Id.isEmpty())
        t += u' ' + Id;
    if (!Applicazione.isEmpty())
        t += QStringLiteral(" [") + Applicazione + u']';
    if (Zittito)
        t += QStringLiteral(" zittito");
    // The level depends on the type, not on its value, so a zero shows too: 0.5 is written as
    // "0.500".
    if (Tipo == QLatin1String("ascolta.livello"))
        t += u' ' + QString::number(Livello, 'f', 3); // QString::number ignores the locale
    if (!Testo.isEmpty())
        t += QStringLiteral(" «") + Testo + QStringLiteral("»");
    if (!Messaggio.isEmpty())
        t += QStringLiteral(": ") + Messaggio;
    return t;
}

} // namespace Cantor::Client
