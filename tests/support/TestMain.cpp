#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Written per test executable from its ENV list (see cmake/Nivara.cmake).
extern const char* const kNivaraTestEnv[];

int main(int argc, char** argv)
{
    for (const char* const* item = kNivaraTestEnv; *item; ++item) {
        const std::string entry = *item;
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    // Discovery runs the binary without the test's environment: no display there.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        static const std::string runtime = Nivara::Test::PrivateRuntimeDir();
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
