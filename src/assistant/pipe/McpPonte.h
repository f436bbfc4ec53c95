#pragma once

#include "assistant/pipe/PipeLocale.h"

#include <QString>

#include <optional>

namespace Nivara {

// The process that the assistant's client starts with --mcp: no window, it carries every line between its
// standard input and output and the pipe of the running main window, starting a window when none answers.
// It changes no line; it reads only the ids of requests and replies (and the client's "initialize"), so that
// it can fail what a closing window left unanswered and greet the window that replaces it.
class McpPonte {
public:
    McpPonte() = delete;

    // How the bridge reaches the window; the defaults are the program's own behaviour.
    struct Opzioni {
        QString programma;              // started when no window answers; empty: this program's executable
        int tentativi = 40;             // attempts after starting it
        int attesaMs = 500;             // each attempt waits this long for the pipe
        std::optional<FONDA::FIdUtente> uidFinestra; // the user the window must run as; none: the user of this process
    };

    // The value of NIVARA_PIPE when set and not empty, else "NIVARA_MCP_" + the login name; made safe as a
    // file name (PipeLocale::NomeSicuro), the same in the window and the bridge.
    static QString NomePipe();

    // The run of --mcp: 0 after a normal end (the client's input ended), 1 when no window could be reached at
    // the start. When the window closes, the requests it had not answered fail ("finestra di NIVARA chiusa")
    // and the bridge stays: the next line from the client reaches the window that runs then, or starts one,
    // which first hears the client's "initialize" again.
    static int Esegui();
    static int Esegui(const Opzioni& opzioni);

    // The pipe to a window, starting one when none answers; nothing when none can be reached (the reasons
    // are written to standard error). No window is started when no private pipe folder can be had, nor
    // again after one this process started never answered.
    static std::optional<PipeAperta> Collega();
    static std::optional<PipeAperta> Collega(const Opzioni& opzioni);
    // One attempt: waits at most timeoutMs for the pipe to take the connection and checks the user at the
    // other end. *motivo is set when the failure is more than "no window yet" (a folder that is not private,
    // a window of another user).
    static std::optional<PipeAperta> Prova(int timeoutMs, std::optional<FONDA::FIdUtente> uidFinestra = std::nullopt,
                                           QString* motivo = nullptr);

    // The full path of the running executable, or empty when it cannot be told.
    static QString Eseguibile();
};

} // namespace Nivara
