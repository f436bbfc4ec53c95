#pragma once

// A Qt Core application only, for the tests of the session core: a widget anywhere in the core would fail.

#include <QCoreApplication>

namespace Nivara::Test {

inline QCoreApplication& AppNucleo()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return *app;
    static int argc = 1;
    static char nome[] = "nivara-test";
    static char* argv[] = {nome, nullptr};
    return *new QCoreApplication(argc, argv);
}

} // namespace Nivara::Test
