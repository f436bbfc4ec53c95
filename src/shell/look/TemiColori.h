#pragma once

#include "shell/look/TemaColori.h"

#include <QString>

#include <vector>

class QApplication;

namespace FONDA::RENDER {
class FTerminale;
}

namespace Nivara {

// The terminal colour themes: looked up by name, applied to a terminal model, and the source of
// the accent colour the windows take.
class TemiColori {
public:
    TemiColori() = delete;

    // The pseudo-theme that follows the window: "Scuro" while it is dark, "Chiaro" otherwise.
    static inline const QString ComeLaFinestra = QStringLiteral("Come la finestra");
    static inline const QString AccentoChiaroDiSerie = QStringLiteral("#1A7FB5");
    static inline const QString AccentoScuroDiSerie = QStringLiteral("#30C0E0");

    // The themes in menu order.
    static const std::vector<TemaColori>& Tutti();

    // The first theme named so, ignoring case; any other name (the pseudo-theme, "" or an unknown
    // one) gives "Scuro" or "Chiaro" after the window theme in effect now.
    static const TemaColori& Trova(const QString& nome);
    static const TemaColori& Trova(const QString& nome, bool finestraScura);

    // Under the model's lock: default text and background colours and palette entries 0-15.
    // Entries 16-255 and cells with direct colours stay as they are. The caller redraws.
    static void Applica(FONDA::RENDER::FTerminale& modello, const TemaColori& tema);

    // Gives the windows the theme's accent, one for the light and one for the dark variant
    // (the program's own when the theme names none). The running application when none is given.
    static void Accento(const TemaColori& tema, QApplication* applicazione = nullptr);

    // The accent of each variant, with the program's own in place of a missing one.
    static QString AccentoChiaro(const TemaColori& tema);
    static QString AccentoScuro(const TemaColori& tema);
};

} // namespace Nivara
