#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>

namespace Cantor::Client {

// Cuts the bytes of an event stream into lines and lines into events, whatever the chunk borders.
// Lines end with LF, CR LF or CR. Per line: ":" starts a comment; "event:" sets the type; "data:"
// adds a data line; anything else is ignored; an empty line ends the event.
class RigheEventi {
public:
    // Called for every complete event: (type, data). A type-less event with data is a "message".
    using Evento = std::function<void(const QString& tipo, const QString& dati)>;
    // Called for every line, comments and ignored ones included.
    using Riga = std::function<void()>;

    RigheEventi(Evento evento, Riga riga);

    void Aggiungi(const char* dati, std::size_t quanti);
    // Forgets a partial line and event: a new stream starts clean.
    void Azzera();

private:
    void Linea(const QByteArray& linea);

    Evento evento_;
    Riga riga_;
    QByteArray parziale_;
    bool dopoCr_ = false; // the last line ended with CR: an LF right after it belongs to that end
    QString tipo_;
    QString dati_;
    bool conDati_ = false;
};

} // namespace Cantor::Client
