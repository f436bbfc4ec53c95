// One thread feeds the model while another reads it; events come after the lock is released.
#include "Sequenze.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <random>
#include <thread>

using namespace Nivara::Test;

namespace {

TEST(Concorrenza, UnoScriveMentreUnAltroLeggeERidimensiona)
{
    FONDA::RENDER::FTerminale t(80, 24, 500);
    std::atomic<bool> fine{false};
    std::thread scrittore([&] {
        std::mt19937 caso(7);
        const QByteArray pezzi[] = {Seq("ciao CR LF"), Seq("CSI 31m rosso CSI 0m"), Seq("\xE4\xB8\xAD\xE6\x96\x87"),
                                    Seq("CSI 2J CSI H"), Seq("CSI ?1049h alt CSI ?1049l"), Seq("CSI 5;10r CSI 3S"),
                                    Seq("e\xCC\x81\xCC\x81 CSI 3b"), Seq("CSI 6n")};
        for (int i = 0; i < 20000; ++i) {
            const QByteArray& p = pezzi[caso() % std::size(pezzi)];
            t.Ricevi(p.constData(), p.size());
        }
        fine = true;
    });
    int letture = 0;
    while (!fine) {
        {
            std::lock_guard lock(t.Blocco);
            for (int r = 0; r < t.Righe(); ++r)
                (void)t.Schermo().Riga(r).Testo();
            if (t.RigheStorico() > 0)
                (void)t.RigaStorico(0)->Testo();
        }
        ASSERT_EQ(Invarianti(t), QString());
        if (++letture % 50 == 0)
            t.Ridimensiona(60 + letture % 40, 10 + letture % 20);
        // The flags the encoders read need no lock.
        (void)t.Tasto(FONDA::RENDER::FTerminaleTasto::Su, false, false, false);
    }
    scrittore.join();
    EXPECT_EQ(Invarianti(t), QString());
}

// The UI thread's way in (FPrecedenza) while another thread floods the model: it always gets the lock,
// also nested and around a Ricevi of its own, and leaves no request behind.
TEST(Concorrenza, LaPrecedenzaEntraDuranteUnFlussoEAncheAnnidata)
{
    FONDA::RENDER::FTerminale t(40, 10, 200);
    std::atomic<bool> fine{false};
    std::atomic<int> pezzi{0};
    std::thread scrittore([&] {
        const QByteArray riga = Seq("CSI 32m") + QByteArray(30, 'x') + Seq("CSI 0m CR LF");
        while (!fine.load()) {
            t.Ricevi(riga.constData(), riga.size());
            ++pezzi;
        }
    });
    for (int i = 0; i < 300; ++i) {
        // The flood goes on between the acquisitions.
        for (const int visti = pezzi.load(); pezzi.load() == visti;)
            std::this_thread::yield();
        FONDA::RENDER::FTerminale::FPrecedenza lock(t);
        ASSERT_EQ(Invarianti(t), QString());
        if (i % 50 == 0) {
            FONDA::RENDER::FTerminale::FPrecedenza ancora(t); // recursive, as Blocco is
            t.Ricevi(Seq("CSI H") + "io");
            EXPECT_EQ(t.Schermo().Riga(0).Testo().left(2), QStringLiteral("io"));
        }
    }
    fine = true;
    scrittore.join();
    EXPECT_EQ(t.AttesaBlocco.load(), 0);
    EXPECT_EQ(Invarianti(t), QString());
}

TEST(Concorrenza, GliEventiArrivanoDopoCheIlBloccoÈLibero)
{
    FONDA::RENDER::FTerminale t(80, 24, 0);
    int risposte = 0;
    t.Risposte.Aggiungi([&](FONDA::RENDER::FTerminale& m, const QByteArray&) {
        ++risposte;
        // Another thread can take the lock, and the handler can feed the model again.
        auto altro = std::async(std::launch::async, [&m] {
            const bool libero = m.Blocco.try_lock();
            if (libero)
                m.Blocco.unlock();
            return libero;
        });
        EXPECT_TRUE(altro.get());
        if (risposte == 1)
            m.Ricevi("x");
    });
    bool titoloLibero = false;
    t.NuovoTitolo.Aggiungi([&](FONDA::RENDER::FTerminale& m, const QString&) {
        titoloLibero = std::async(std::launch::async, [&m] {
                           const bool libero = m.Blocco.try_lock();
                           if (libero)
                               m.Blocco.unlock();
                           return libero;
                       }).get();
    });
    t.Ricevi(Seq("CSI 5n ESC]2;t BEL CSI c"));
    EXPECT_EQ(risposte, 2);
    EXPECT_TRUE(titoloLibero);
    EXPECT_EQ(t.TestoRiga(0), QStringLiteral("x"));
}

} // namespace
