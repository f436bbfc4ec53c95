#pragma once

#include <QString>
#include <QStringList>

namespace Nivara {

// The connection types and what each implies. Type texts compare exactly.
class Tipi {
public:
    Tipi() = delete;

    static inline const QString Seriale = QStringLiteral("Seriale");
    static inline const QString Tcp = QStringLiteral("TCP");
    static inline const QString Telnet = QStringLiteral("Telnet");
    static inline const QString Ssh = QStringLiteral("SSH");
    // A program of this computer (the login shell by default) under a pseudo-terminal.
    static inline const QString Locale = QStringLiteral("Locale");
    // Recognised as serial, never offered, and not openable on this platform.
    static inline const QString Pl2303 = QStringLiteral("PL2303 diretto");

    // The types offered to the user and the assistant, in this order.
    static QStringList Elenco();
    static bool DiSeriale(const QString& tipo);
    static bool DiRete(const QString& tipo);
    // The far end echoes and handles lines itself.
    static bool Interattivo(const QString& tipo);
    static int PortaDiSerie(const QString& tipo);
};

} // namespace Nivara
