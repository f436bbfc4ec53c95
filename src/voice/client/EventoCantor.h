#pragma once

#include <QString>

namespace Cantor::Client {

// One event of the server's stream, or one the client raises itself ("collegato", "scollegato").
struct EventoCantor {
    QString Tipo;
    QString Id;
    QString Applicazione;
    QString Messaggio;
    QString Testo;
    QString Json; // the raw data text
    double Livello = 0;
    bool Zittito = false;

    // The event from its type and data; data that is not a JSON object fills only Tipo and Json.
    static EventoCantor DalServer(const QString& tipo, const QString& dati);

    // One line for logs: type, id, [application], "zittito", level, «text», ": " message.
    QString ToString() const;
};

} // namespace Cantor::Client
