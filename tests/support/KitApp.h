#pragma once

#include <QApplication>

namespace Nivara::Test {

// The one QApplication of a widget test process (the shared main chose the offscreen platform), made on
// first use and never destroyed: application-wide objects live as long as the process.
inline QApplication& KitApp()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *app;
    static int argc = 1;
    static char name[] = "nivara-test";
    static char* argv[] = {name, nullptr};
    return *new QApplication(argc, argv);
}

} // namespace Nivara::Test
