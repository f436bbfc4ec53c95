#pragma once

#include <QString>

#include <chrono>

namespace Cantor::Client {

// How a client reaches one voice server. Every time is a limit of its own: a request never waits on
// another's.
struct OpzioniCantor {
    // Prefix of every request; surrounding spaces and trailing "/" are dropped by the client.
    QString Base = QStringLiteral("http://127.0.0.1:11435");
    // Bearer token; empty means none. Sent only over https or to this computer.
    QString Token;
    // Sent as "applicazione" in the bodies that accept it, when not empty.
    QString Applicazione;
    std::chrono::milliseconds AttesaConnessione{2000};
    std::chrono::milliseconds LimiteRichiesta{10000};
    // For /v1/voce/ascolta/fine: the server transcribes the whole dictation before it answers.
    std::chrono::milliseconds LimiteFineAscolto{300000};
    std::chrono::milliseconds PausaRiconnessione{2000};
    // An open event stream silent for longer than this is closed and reopened.
    std::chrono::milliseconds LimiteSilenzio{45000};
};

} // namespace Cantor::Client
