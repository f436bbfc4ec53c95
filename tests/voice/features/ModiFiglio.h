#pragma once

namespace Nivara::Test {

// Set in the environment once the tests run under their private bus and keyring.
inline constexpr const char* kVariabileBus = "NIVARA_TEST_VOCE_BUS";

// The child modes of the test program, started again by a few cases:
//   --figlio-senza-bus INI      the credential store without a session bus (the caller points
//                               DBUS_SESSION_BUS_ADDRESS nowhere); prints what it saw, one "name=value" a line.
//   --figlio-uscita BASE MODO INI  configure the voice for BASE, speak, Ferma, then end the process: MODO "ritorno"
//                               returns from main (the application object goes first), "exit" calls std::exit
//                               with the application object still there.
// The exit status of the mode.
int ModoFiglio(int argc, char** argv);

} // namespace Nivara::Test
