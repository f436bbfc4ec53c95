#pragma once

#include <QCoreApplication>

namespace Nivara::Test {

// A Qt Core application only: a widget anywhere in the session core would fail here.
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
