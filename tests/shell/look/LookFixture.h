/*
 * Gives test suites that need widgets one QApplication per process, reusing an existing one.
 */
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

namespace Nivara::Test {

class LookFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QApplication::instance()) {
            // QApplication keeps referring to argc and argv, so they must live as long as it does.
            static int argc = 1;
            static char name[] = "nivara_shell_look_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
};

} // namespace Nivara::Test
