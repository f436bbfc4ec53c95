/*
 * Picks one of three run modes from the command line: the bridge, the console update check or the
 * desktop program. The first two return before an App is built.
 */
#include "app/Program.h"

#include "app/App.h"
#include "assistant/pipe/McpPonte.h"
#include "fui/log/FLog.h"
#include "updates/flow/AggiornamentiConsole.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace Nivara {

namespace {
bool Contiene(int argc, char** argv, const char* parola)
{
    // Starts at 1 to skip the program name; only a whole, case-sensitive match counts.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], parola) == 0)
            return true;
    return false;
}
} // namespace

int Program::ControllaAggiornamenti(bool scarica)
{
    return AggiornamentiConsole::Esegui(scarica);
}

int Program::Main(int argc, char** argv)
{
    // The bridge wins over every other argument; neither mode opens settings, log or window.
    if (Contiene(argc, argv, "--mcp"))
        return Nivara::McpPonte::Esegui();
    if (Contiene(argc, argv, "--aggiornamenti"))
        return ControllaAggiornamenti(Contiene(argc, argv, "--scarica"));

    int codice = 0;
    {
        // The inner block destroys App, and with it the log slot, before the final Stop below.
        App app;
        try {
            app.Prepara();
        } catch (const std::exception& e) {
            // Goes to stderr because Prepara can fail before the log has started.
            std::fprintf(stderr, "NIVARA: avvio non riuscito: %s\n", e.what());
            FUI::FLog::Stop();
            return 1;
        }
        codice = app.Esegui(argc, argv);
    }
    FUI::FLog::Stop();
    return codice;
}

} // namespace Nivara
