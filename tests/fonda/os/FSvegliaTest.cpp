#include "fonda/os/FSveglia.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using FONDA::FSveglia;
using namespace std::chrono_literals;

namespace {

// A non-blocking pipe that closes with the test.
struct Tubo {
    Tubo()
    {
        EXPECT_EQ(::pipe2(fd, O_CLOEXEC | O_NONBLOCK), 0);
    }
    ~Tubo()
    {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
    int fd[2] = {-1, -1};
};

} // namespace

TEST(FSveglia, AttendiDiceCheCosaLoHaFinito)
{
    FSveglia sveglia;
    ASSERT_TRUE(sveglia.Apri());
    Tubo tubo;
    EXPECT_EQ(sveglia.Attendi(tubo.fd[0], POLLIN, 20), FSveglia::Esito::Scaduto);

    ASSERT_EQ(::write(tubo.fd[1], "x", 1), 1);
    short revents = 0;
    EXPECT_EQ(sveglia.Attendi(tubo.fd[0], POLLIN, 1000, &revents), FSveglia::Esito::Pronto);
    EXPECT_TRUE(revents & POLLIN);

    // Rung from another thread while a wait without limit is in progress.
    Tubo vuoto;
    std::thread campanello([&] {
        std::this_thread::sleep_for(30ms);
        sveglia.Suona();
    });
    EXPECT_EQ(sveglia.Attendi(vuoto.fd[0], POLLIN, -1), FSveglia::Esito::Suonata);
    campanello.join();
    // It stays rung, and a ring wins over a descriptor that is ready too.
    EXPECT_EQ(sveglia.Attendi(vuoto.fd[0], POLLIN, -1), FSveglia::Esito::Suonata);
    EXPECT_EQ(sveglia.Attendi(tubo.fd[0], POLLIN, -1), FSveglia::Esito::Suonata);
}

TEST(FSveglia, PrimaDiApriNonSuonaENonSiAspetta)
{
    FSveglia sveglia;
    sveglia.Suona(); // no pipe yet: nothing to do, nothing to crash
    Tubo tubo;
    ASSERT_EQ(::write(tubo.fd[1], "x", 1), 1);
    EXPECT_EQ(sveglia.Attendi(tubo.fd[0], POLLIN, 1000), FSveglia::Esito::Pronto);
}

TEST(FSveglia, ScriviTuttoAspettaSpazioEFinisceSeSuona)
{
    FSveglia sveglia;
    ASSERT_TRUE(sveglia.Apri());
    {
        // Far more than the pipe holds, read slowly on the other side: all of it, in order.
        Tubo tubo;
        ::fcntl(tubo.fd[1], F_SETPIPE_SZ, 4096);
        std::string dati(1 << 20, '\0');
        for (size_t i = 0; i < dati.size(); ++i)
            dati[i] = static_cast<char>(i * 7 + i / 4096);
        std::string letti;
        std::thread lettore([&] {
            char buffer[1500];
            while (letti.size() < dati.size()) {
                pollfd p{tubo.fd[0], POLLIN, 0};
                ::poll(&p, 1, 1000);
                const ssize_t n = ::read(tubo.fd[0], buffer, sizeof buffer);
                if (n > 0)
                    letti.append(buffer, static_cast<size_t>(n));
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    break;
            }
        });
        EXPECT_EQ(sveglia.ScriviTutto(tubo.fd[1], dati.data(), static_cast<int>(dati.size())),
                  FSveglia::Scrittura::Fatta);
        lettore.join();
        EXPECT_TRUE(letti == dati);
    }
    {
        // Nobody reads: the writer waits for room until it is rung.
        Tubo tubo;
        const std::string dati(1 << 20, 'a');
        std::thread campanello([&] {
            std::this_thread::sleep_for(50ms);
            sveglia.Suona();
        });
        EXPECT_EQ(sveglia.ScriviTutto(tubo.fd[1], dati.data(), static_cast<int>(dati.size())),
                  FSveglia::Scrittura::Suonata);
        campanello.join();
    }
    FSveglia altra;
    ASSERT_TRUE(altra.Apri());
    errno = 0;
    EXPECT_EQ(altra.ScriviTutto(-1, "x", 1), FSveglia::Scrittura::Errore);
    EXPECT_EQ(errno, EBADF);
}
