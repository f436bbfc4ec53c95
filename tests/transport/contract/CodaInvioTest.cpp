// The bounded send queue against a write that blocks until the test lets it go, as a far end that does
// not read makes a socket's write block.

#include "transport/contract/CodaInvio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Nivara {
namespace {

// A write that waits while the gate is shut, then keeps what it was given or fails as told.
class Scrittura {
public:
    bool Scrivi(const char* dati, int numero)
    {
        std::unique_lock guardia(blocco_);
        ++inCorso_;
        cambiato_.notify_all();
        cambiato_.wait(guardia, [this] { return aperta_ || rotta_; });
        --inCorso_;
        if (rotta_)
            return false;
        scritto_.append(dati, numero);
        cambiato_.notify_all();
        return true;
    }
    void Apri(bool aperta = true)
    {
        std::lock_guard guardia(blocco_);
        aperta_ = aperta;
        cambiato_.notify_all();
    }
    void Rompi()
    {
        std::lock_guard guardia(blocco_);
        rotta_ = true;
        cambiato_.notify_all();
    }
    // Waits until a write is in progress, or numero bytes were written.
    bool AttendiInCorso()
    {
        std::unique_lock guardia(blocco_);
        return cambiato_.wait_for(guardia, std::chrono::seconds(10), [this] { return inCorso_ > 0; });
    }
    bool AttendiScritti(qsizetype numero)
    {
        std::unique_lock guardia(blocco_);
        return cambiato_.wait_for(guardia, std::chrono::seconds(10), [&] { return scritto_.size() >= numero; });
    }
    QByteArray Scritto()
    {
        std::lock_guard guardia(blocco_);
        return scritto_;
    }

private:
    std::mutex blocco_;
    std::condition_variable cambiato_;
    bool aperta_ = false;
    bool rotta_ = false;
    int inCorso_ = 0;
    QByteArray scritto_;
};

TEST(CodaInvio, BoundsTheWaitingBytesDropsAnswersAndKeepsTheOrder)
{
    Scrittura scrittura;
    std::atomic<int> fallite{0};
    CodaInvio coda([&](const char* d, int n) { return scrittura.Scrivi(d, n); }, [&] { ++fallite; }, "prova", 100, 40);

    ASSERT_EQ(coda.Metti("primo"), CodaInvio::Esito::Accodati);
    ASSERT_TRUE(scrittura.AttendiInCorso()); // "primo" is being written, and waits
    EXPECT_EQ(coda.Metti(QByteArray(30, 'a')), CodaInvio::Esito::Accodati);
    EXPECT_TRUE(coda.Rispondi("R1"));
    // 37 waiting: an answer that would take it beyond 40 is dropped, a sender's bytes go up to 100.
    EXPECT_FALSE(coda.Rispondi("R2-troppo"));
    EXPECT_FALSE(coda.Rispondi("R3-troppo"));
    EXPECT_EQ(coda.Metti(QByteArray(63, 'b')), CodaInvio::Esito::Accodati);
    qsizetype inAttesa = -1;
    EXPECT_EQ(coda.Metti("c", &inAttesa), CodaInvio::Esito::Piena);
    EXPECT_EQ(inAttesa, 100);
    EXPECT_EQ(coda.InAttesa(), 100);
    EXPECT_EQ(coda.RisposteScartate(), 2);
    EXPECT_EQ(CodaInvio::TestoPiena(inAttesa), "la connessione non accetta dati: 100 byte in attesa");

    scrittura.Apri();
    ASSERT_TRUE(scrittura.AttendiScritti(100));
    EXPECT_EQ(scrittura.Scritto(), "primo" + QByteArray(30, 'a') + "R1" + QByteArray(63, 'b'));
    EXPECT_EQ(fallite.load(), 0);
}

// Attendi: what was queued before the call is written first; a write that never ends only delays it.
TEST(CodaInvio, AttendiWaitsForWhatWasQueuedBeforeItOnly)
{
    Scrittura scrittura;
    CodaInvio coda([&](const char* d, int n) { return scrittura.Scrivi(d, n); }, nullptr, "prova");
    EXPECT_TRUE(coda.Attendi(std::chrono::milliseconds(0))); // nothing queued
    ASSERT_EQ(coda.Metti("naws"), CodaInvio::Esito::Accodati);
    ASSERT_TRUE(scrittura.AttendiInCorso());
    EXPECT_FALSE(coda.Attendi(std::chrono::milliseconds(20)));
    std::thread apri([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        scrittura.Apri();
    });
    EXPECT_TRUE(coda.Attendi(std::chrono::seconds(10)));
    EXPECT_EQ(scrittura.Scritto(), "naws");
    apri.join();
}

// A writer that never waits takes bytes straight from the sender while nothing is queued or being written;
// what it does not take, and everything while the queue's thread is busy, goes through the queue, in order.
TEST(CodaInvio, AWriterThatNeverWaitsTakesBytesAtOnceAndTheRestKeepsTheOrder)
{
    Scrittura scrittura;
    std::mutex blocco;
    QByteArray subito; // what the writer that never waits took
    qsizetype prende = 1000; // how much it takes per call; -1: nothing
    int chiamate = 0;
    CodaInvio coda([&](const char* d, int n) { return scrittura.Scrivi(d, n); }, nullptr, "prova");
    coda.Subito([&](const char* d, int n) -> qsizetype {
        std::lock_guard guardia(blocco);
        ++chiamate;
        if (prende < 0)
            return -1;
        const qsizetype k = std::min<qsizetype>(prende, n);
        subito.append(d, k);
        return k;
    });
    const auto Subito = [&] {
        std::lock_guard guardia(blocco);
        return subito;
    };

    // Taken whole: nothing for the queue's thread, and Attendi has nothing to wait for.
    ASSERT_EQ(coda.Metti("tasto"), CodaInvio::Esito::Accodati);
    EXPECT_EQ(Subito(), "tasto");
    EXPECT_EQ(coda.InAttesa(), 0);
    EXPECT_TRUE(coda.Attendi(std::chrono::milliseconds(0)));

    // Taken in part: the rest follows through the queue (whose write waits for the gate).
    {
        std::lock_guard guardia(blocco);
        prende = 3;
    }
    ASSERT_EQ(coda.Metti("abcdef"), CodaInvio::Esito::Accodati);
    EXPECT_EQ(Subito(), "tastoabc");
    ASSERT_TRUE(scrittura.AttendiInCorso());
    // While the queue's thread writes, nothing goes straight out, whatever the writer would take.
    {
        std::lock_guard guardia(blocco);
        prende = 1000;
        chiamate = 0;
    }
    ASSERT_EQ(coda.Metti("ghi"), CodaInvio::Esito::Accodati);
    EXPECT_EQ(chiamate, 0);
    EXPECT_EQ(coda.InAttesa(), 6);
    scrittura.Apri();
    ASSERT_TRUE(scrittura.AttendiScritti(6));
    EXPECT_TRUE(coda.Attendi(std::chrono::seconds(10)));
    EXPECT_EQ(scrittura.Scritto(), "defghi");

    // Nothing taken now (a full socket): queued whole.
    {
        std::lock_guard guardia(blocco);
        prende = -1;
    }
    ASSERT_EQ(coda.Metti("jkl"), CodaInvio::Esito::Accodati);
    ASSERT_TRUE(scrittura.AttendiScritti(9));
    EXPECT_EQ(scrittura.Scritto(), "defghijkl");
    EXPECT_EQ(Subito(), "tastoabc");
}

TEST(CodaInvio, AFailedWriteIsToldOnceAndAStoppedQueueTellsNothing)
{
    {
        Scrittura scrittura;
        std::atomic<int> fallite{0};
        CodaInvio coda([&](const char* d, int n) { return scrittura.Scrivi(d, n); }, [&] { ++fallite; }, "prova");
        for (int i = 0; i < 50; ++i)
            coda.Metti("x");
        ASSERT_TRUE(scrittura.AttendiInCorso());
        scrittura.Rompi();
        for (int i = 0; i < 1000 && !coda.Fallita(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(coda.Fallita());
        EXPECT_EQ(coda.Metti("y"), CodaInvio::Esito::Fallita);
        EXPECT_FALSE(coda.Rispondi("y"));
        EXPECT_EQ(coda.InAttesa(), 0);
        EXPECT_EQ(fallite.load(), 1);
    }
    {
        // Stopped while a write waits: the write the close then breaks is no failure to tell.
        Scrittura scrittura;
        std::atomic<int> fallite{0};
        auto coda = std::make_unique<CodaInvio>([&](const char* d, int n) { return scrittura.Scrivi(d, n); },
                                                [&] { ++fallite; }, "prova");
        coda->Metti("x");
        coda->Metti("y");
        ASSERT_TRUE(scrittura.AttendiInCorso());
        coda->Ferma();
        EXPECT_EQ(coda->Metti("z"), CodaInvio::Esito::Ferma);
        scrittura.Rompi();
        coda.reset();
        EXPECT_EQ(fallite.load(), 0);
    }
}

} // namespace
} // namespace Nivara
