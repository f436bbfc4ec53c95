#pragma once

#include <QString>

namespace FONDA::RENDER {
class FTerminale;
}

namespace Nivara {

// The screen of a terminal as text for the assistant.
class TestoSchermo {
public:
    TestoSchermo() = delete;

    // The last min(righeStorico, history rows) scrollback rows, oldest first, then every row of the screen
    // in use, each without trailing white space and ended by LF; then
    // "[sessione N; cursore riga R, colonna C; COLONNExRIGHE]" with the cursor counted from 1.
    // The rows are copied under the model's lock, so the screen cannot change halfway.
    static QString Testo(const FONDA::RENDER::FTerminale& terminale, int righeStorico, int sessione);
};

} // namespace Nivara
