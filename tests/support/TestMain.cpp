#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#define NIVARA_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NIVARA_TEST_TSAN 1
#endif
#endif
#ifndef NIVARA_TEST_TSAN
#define NIVARA_TEST_TSAN 0
#endif

// Written per test executable from its ENV list (see cmake/Nivara.cmake).
extern const char* const kNivaraTestEnv[];

// The leak checker reads its options before main runs: a LSAN_OPTIONS of the ENV list reaches it here (one
// set in the environment is read after this and wins). This runs while the sanitizer runtime is starting,
// before its wrappers of the C library and its checks of memory work: no library calls, no checks.
extern "C" __attribute__((no_sanitize("address", "undefined"))) const char* __lsan_default_options()
{
    static constexpr char nome[] = "LSAN_OPTIONS=";
    for (const char* const* item = kNivaraTestEnv; *item; ++item) {
        std::size_t i = 0;
        while (nome[i] != '\0' && (*item)[i] == nome[i])
            ++i;
        if (nome[i] == '\0')
            return *item + i;
    }
    return "";
}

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
#if NIVARA_TEST_TSAN
    // ThreadSanitizer starts a thread of its own with the process's first thread: started here, before
    // any test, so that it is in every count of threads a test takes as its baseline.
    std::thread([] {}).join();
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
