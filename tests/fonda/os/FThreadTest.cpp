#include "fonda/os/FThread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <pthread.h>
#include <unistd.h>

using FONDA::FThread;

TEST(FThread, NameMainThreadAndABrokenPipe)
{
    EXPECT_TRUE(FThread::Principale());
    bool principale = true;
    char name[32] = {};
    int writeError = 0;
    std::thread worker([&] {
        principale = FThread::Principale();
        FThread::Nome("FProva Nome");
        pthread_getname_np(pthread_self(), name, sizeof name);
        // A pipe nobody reads: the write fails here instead of ending the process.
        FThread::SenzaSigpipe();
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        ::close(ends[0]);
        if (::write(ends[1], "x", 1) < 0)
            writeError = errno;
        ::close(ends[1]);
    });
    worker.join();
    EXPECT_FALSE(principale);
    EXPECT_STREQ(name, "FProva Nome");
    EXPECT_EQ(writeError, EPIPE);
}
