/*
 * Splits a byte stream into lines and gathers them into events, calling back as each line or event
 * completes. Aggiungi keeps an unfinished line between calls, and Linea keeps the type and data
 * until an empty line raises and clears them.
 */
#include "voice/client/RigheEventi.h"

#include <utility>

namespace Cantor::Client {

RigheEventi::RigheEventi(Evento evento, Riga riga)
    : evento_(std::move(evento))
    , riga_(std::move(riga))
{
}

void RigheEventi::Aggiungi(const char* dati, std::size_t quanti)
{
    std::size_t inizio = 0;
    for (std::size_t i = 0; i < quanti; ++i) {
        const char c = dati[i];
        if (c != '\n' && c != '\r')
            continue;
        // With "a" CR at the end of one chunk and LF at the start of the next, this LF must not
        // count as an empty line, which would end the event early.
        if (c == '\n' && dopoCr_ && i == inizio && parziale_.isEmpty()) {
            // The LF of a CR LF whose CR ended the previous line.
            dopoCr_ = false;
            inizio = i + 1;
            continue;
        }
        parziale_.append(dati + inizio, static_cast<qsizetype>(i - inizio));
        dopoCr_ = c == '\r';
        inizio = i + 1;
        QByteArray linea;
        std::swap(linea, parziale_);
        Linea(linea);
    }
    if (inizio < quanti) {
        dopoCr_ = false;
        parziale_.append(dati + inizio, static_cast<qsizetype>(quanti - inizio));
    }
}

void RigheEventi::Azzera()
{
    parziale_.clear();
    dopoCr_ = false;
    tipo_.clear();
    dati_.clear();
    conDati_ = false;
}

void RigheEventi::Linea(const QByteArray& linea)
{
    if (riga_)
        riga_();
    if (linea.isEmpty()) {
        // A type alone is enough: an event without data lines is raised with empty data.
        if (!tipo_.isEmpty()) {
            if (evento_)
                evento_(tipo_, dati_);
        } else if (conDati_) {
            if (evento_)
                evento_(QStringLiteral("message"), dati_);
        }
        tipo_.clear();
        dati_.clear();
        conDati_ = false;
        return;
    }
    if (linea.startsWith(':'))
        return;
    if (linea.startsWith("event:")) {
        tipo_ = QString::fromUtf8(linea.mid(6)).trimmed();
        return;
    }
    if (linea.startsWith("data:")) {
        QString testo = QString::fromUtf8(linea.mid(5));
        qsizetype spazi = 0;
        while (spazi < testo.size() && testo.at(spazi).isSpace())
            ++spazi;
        testo.remove(0, spazi);
        // Testing the flag and not the text keeps empty lines: "data:" then "data: b" gives a line
        // break followed by "b".
        if (conDati_)
            dati_ += u'\n';
        dati_ += testo;
        conDati_ = true;
    }
}

} // namespace Cantor::Client
