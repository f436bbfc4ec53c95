#pragma once

#include <QString>

namespace FONDA::RENDER {

// Text helpers for strings that carry SGR colour sequences (log lines, captured output).
class FVT100 {
public:
    FVT100() = delete;

    // ESC "[" n "m".
    static QString V100_attribute(int n);

    // The text without its CSI sequences; other escapes stay; a null text stays null.
    static QString Strip(const QString& text);

    // The first foreground colour set by the text's SGR sequences: its palette index (-1 for a direct colour)
    // and components. False when there is none.
    static bool PrimoColore(const QString& text, int& index, int& r, int& g, int& b);

    // A colour component written as a decimal number, clamped to 0..255; unreadable text reads 0.
    static int Componente(const QString& text);

    // Components of a 256-colour palette index (indexes outside 0..255 are clamped).
    static void ColoreIndice(int index, int& r, int& g, int& b);
};

} // namespace FONDA::RENDER
