#pragma once

#include "terminal/model/FTerminale.h"

#include <QString>

namespace FONDA::RENDER {

// The rows of a model written out for a file or the clipboard: plain text, text with its colours and
// attributes as ANSI (SGR) sequences, or an HTML page drawn with the model's colours (the theme's). Rows are
// absolute (0 .. RigheStorico - 1 the scrollback, then the screen in use); a row marked Continua runs on into
// the next without a break, and a line's trailing blanks are dropped. The caller holds Blocco.
class FTerminaleEsporta {
public:
    enum class Formato { Testo, Ansi, Html };

    FTerminaleEsporta() = delete;

    // The cells from da to a, inclusive (as a selection). righe, when given, gets the lines written.
    static QString Parte(const FTerminale& t, Formato formato, const FTerminale::FPosizione& da,
                         const FTerminale::FPosizione& a, int* righe = nullptr);
    // The scrollback and the screen, without the blank rows at the bottom of the screen.
    static QString Tutto(const FTerminale& t, Formato formato, int* righe = nullptr);
    // The format a file name asks for: .html/.htm HTML, .ans/.ansi ANSI, anything else plain text.
    static Formato DaNome(const QString& percorso);
};

} // namespace FONDA::RENDER
