#pragma once

#include "fonda/os/FLineaSeriale.h"

#include <QString>

#include <termios.h>

namespace FONDA {

// Raw mode and the frame of a serial line (data bits, parity, stop bits, handshake) on a
// termios record; the speed is left alone. parita and stop take the full names (any case).
// Throws std::invalid_argument with the Italian message for a value it cannot set.
void FSerialImpostaLinea(termios& impostazioni, const QString& parita, int bitDati, const QString& stop,
                         FSerialHandshake flusso);

} // namespace FONDA
