#pragma once

#include "terminal/model/FTerminale.h"

#include <QString>

#include <utility>

namespace FONDA::RENDER {

// Text selection over absolute rows: 0 .. RigheStorico - 1 are the visible scrollback rows (oldest
// first), then the rows of the screen in use. All members read the model: the caller holds Blocco.
class FTerminaleScelta {
public:
    using FPunto = FTerminale::FPosizione;

    FTerminaleScelta() = delete;

    // The row at an absolute index: scrollback below RigheStorico, else the screen (clamped to its rows).
    static const FTerminaleRiga& RigaAssoluta(const FTerminale& t, int assoluta);
    // Start and end in reading order (the anchor first when it comes first or on the same cell).
    static std::pair<FPunto, FPunto> Ordina(const FPunto& da, const FPunto& a);
    // The text between two points, inclusive: a row marked Continua runs on into the next without a
    // break; at a hard line end trailing spaces are dropped and a line feed follows.
    static QString Testo(const FTerminale& t, const FPunto& da, const FPunto& a);
    // First and last column of the word around a cell of an absolute row (the cell itself always counts).
    static std::pair<int, int> Parola(const FTerminale& t, int assoluta, int colonna);
    // A cell that belongs to a word: a letter, a decimal digit or one of "_-./~:" first.
    static bool DiParola(const QString& carattere);
};

} // namespace FONDA::RENDER
