#pragma once

#include <QRegularExpression>
#include <QString>

namespace FONDA::RENDER {

// One escape sequence of any common kind: CSI, an OSC string ended by BEL or ESC "\", or ESC and one
// character from 0x40 to 0x5F other than "[". Callers replace every match.
inline constexpr const char* AnsiPattern = R"re(\x1B(?:\[[0-?]*[ -/]*[@-~]|\][^\x07\x1B]*(?:\x07|\x1B\\)|[@-Z\\-_]))re";

// The compiled expression, shared; made on first use so that it is safe from other static initialisers.
const QRegularExpression& Ansi();

} // namespace FONDA::RENDER
