#pragma once

#include <QString>
#include <QStringList>

namespace Nivara {

// A frame format written like "8N1": data bits, parity letter, stop bits.
class FormatoSeriale {
public:
    FormatoSeriale() = delete;

    struct Formato {
        QString Parita; // "None", "Even", "Odd", "Mark", "Space"
        QString Stop;   // "One", "Two"
        int Bit = 8;

        bool operator==(const Formato&) const = default;
    };

    // The formats offered to the user, in order.
    static const QStringList& Elenco();

    // Throws std::invalid_argument with the Italian message (UTF-8) for a text it cannot read.
    static Formato Leggi(const QString& testo);
};

} // namespace Nivara
