# The Debian package: `make package`, or `cpack -G DEB` in the build folder. It holds what the install rules
# put (dist/CMakeLists.txt), under /usr; its dependencies come from the libraries the program links
# (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nivara)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${NIVARA_PRODUTTORE}")
set(CPACK_PACKAGE_CONTACT "${NIVARA_MANUTENTORE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal for serial ports, TCP, Telnet and SSH")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/;/\\\\.git/")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NIVARA_MANUTENTORE}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NIVARA_PAGINA}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts in Italian (qtbase_it, loaded at start) and the icon theme the icons go into.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, hicolor-icon-theme")
# The SSH connections run the system's ssh; file transfers on serial lines use lrzsz.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "openssh-client, lrzsz")
# The long description; CPack puts the summary before it and indents it as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "NIVARA is a desktop terminal for engineers who work with serial ports and
networked devices: tabs of terminals over serial, raw TCP, Telnet and SSH,
an xterm-class emulator, a hex view, saved connections, a bridge that joins
two connections and shows both directions side by side, macros, and an MCP
server through which an AI assistant drives the terminals the user sees.

The program speaks Italian.")
include(CPack)
