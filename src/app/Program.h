#pragma once

namespace Nivara {

// The front door: chooses the run mode from the command line.
class Program {
public:
    static int Main(int argc, char** argv);

    // The console update check; its exit status.
    static int ControllaAggiornamenti(bool scarica);
};

} // namespace Nivara
