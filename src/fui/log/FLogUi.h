#pragma once

#include "fui/log/FLogLevel.h"

#include <QRgb>
#include <QString>

#include <optional>
#include <vector>

namespace FUI {

// Carries the base library's log lines into the program log, turning their SGR colour and level prefix into
// a level and a colour.
class FLogUi {
public:
    FLogUi() = delete;

    struct Riga {
        FLogLevel Level;
        QString Text;
        std::optional<QRgb> Color;
    };

    // Once per process: every text of the base library's log goes on into FLog, and so do its notices (as
    // warnings and errors, also those made before this call).
    static void Collega();

    // The program-log entries for one text of the base library's log.
    static std::vector<Riga> Converti(const QString& text);

    // A colour vivid enough to be worth keeping: not too dark and not too grey.
    static bool Saturo(int r, int g, int b);

    // The colour an entry keeps for the first colour found in its text (palette index, -1 for a direct one).
    static std::optional<QRgb> ColoreDelProgramma(int index, int r, int g, int b, FLogLevel level);

    // The program's shade of one of the eight basic console colours (0 and 7 have none).
    static std::optional<QRgb> Tinta16(int index);
};

} // namespace FUI
