#pragma once

#include "fonda/os/FLineaSeriale.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Nivara {

// A frame format written like "8N1": data bits, parity letter, stop bits ("1", "1.5" or "2": "8N1.5").
class FormatoSeriale {
public:
    FormatoSeriale() = delete;

    struct Formato {
        QString Parita; // "None", "Even", "Odd", "Mark", "Space"
        QString Stop;   // "One", "OnePointFive", "Two"
        int Bit = 8;

        bool operator==(const Formato&) const = default;
    };

    // The formats offered to the user, in order.
    static const QStringList& Elenco();

    // Throws std::invalid_argument with the Italian message (UTF-8) for a text it cannot read.
    static Formato Leggi(const QString& testo);

    // The handshakes a record may name, in order: "nessuno", "RTS/CTS", "XON/XOFF".
    static const QStringList& Flussi();
    // The handshake of a name of Flussi (any case); none for another text.
    static std::optional<FONDA::FSerialHandshake> Flusso(const QString& nome);
    // "flusso non valido: <nome> (nessuno, RTS/CTS, XON/XOFF)".
    static QString FlussoNonValido(const QString& nome);
    // What the DTR and RTS lines become at connect: "lascia" (as they are), "alto", "basso".
    static const QStringList& StatiLinea();
};

} // namespace Nivara
