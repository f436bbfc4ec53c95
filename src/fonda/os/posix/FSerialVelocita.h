#pragma once

namespace FONDA {

// Sets a speed outside the termios list (Linux termios2 with BOTHER) on an open device.
// Kept apart from <termios.h>, whose struct termios the kernel header redefines.
// 0 on success, otherwise the errno of the failure.
int FSerialVelocitaLibera(int fd, int baud);

// The output speed the device reports in bauds, or -1 when it cannot be read.
int FSerialVelocitaAttuale(int fd);

} // namespace FONDA
