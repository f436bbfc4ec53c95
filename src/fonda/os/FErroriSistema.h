#pragma once

#include <QString>

namespace FONDA {

// The system's error texts as the program shows them: in Italian for the errors a user meets (a missing
// file, no rights, a refused or timed-out connection, a busy device...), as the system words them for the
// rest. Lower case, with no final stop, to follow a colon inside a message.
class FErroriSistema {
public:
    FErroriSistema() = delete;

    // The text for the system's error number (errno).
    static QString Testo(int numero);
};

} // namespace FONDA
