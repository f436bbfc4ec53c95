// System errors reach the user's messages in Italian: from the table, and through the real calls.

#include "fonda/os/FErroriSistema.h"
#include "fonda/os/FFileIntero.h"
#include "fonda/os/FPresaTcp.h"
#include "support/PeerLoopback.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>

using FONDA::FErroriSistema;

TEST(FErroriSistema, TheCommonErrorsAreItalianAndTheRestAsTheSystemWordsThem)
{
    const struct {
        int numero;
        const char* testo;
    } casi[] = {
        {ENOENT, "file o cartella inesistente"},  {EACCES, "permesso negato"},
        {EPERM, "operazione non permessa"},        {ECONNREFUSED, "connessione rifiutata"},
        {ETIMEDOUT, "tempo scaduto"},              {EHOSTUNREACH, "host non raggiungibile"},
        {ENETUNREACH, "rete non raggiungibile"},   {EADDRINUSE, "indirizzo gia' in uso"},
        {EBUSY, "dispositivo o risorsa occupati"}, {EIO, "errore di ingresso/uscita"},
        {ENOSPC, "spazio esaurito sul dispositivo"}, {EEXIST, "esiste gia'"},
        {ENOTDIR, "non e' una cartella"},          {EISDIR, "e' una cartella"},
        {ELOOP, "troppi collegamenti simbolici"},  {ECONNRESET, "connessione chiusa dall'altra parte"},
    };
    for (const auto& c : casi)
        EXPECT_EQ(FErroriSistema::Testo(c.numero), QString::fromUtf8(c.testo)) << c.numero;
    EXPECT_EQ(FErroriSistema::Testo(EDOM), QString::fromLocal8Bit(std::strerror(EDOM)));
}

TEST(FErroriSistema, RealFailuresSayItInItalian)
{
    // A refused connection: a loopback port nobody listens on.
    int porta = 0;
    {
        Nivara::Test::Ascolto chiuso;
        porta = chiuso.Porta();
    }
    QString errore;
    const int fd = FONDA::FPresaTcp::Connetti(QStringLiteral("127.0.0.1"), porta,
                                              std::chrono::steady_clock::now() + std::chrono::seconds(5), errore);
    EXPECT_LT(fd, 0);
    EXPECT_EQ(errore, QStringLiteral("connessione rifiutata"));

    // A file in a folder that does not exist.
    Nivara::Test::TestFolder cartella;
    const auto guasto = FONDA::FFileIntero::Sostituisci(cartella.File("manca/f"), "x");
    ASSERT_TRUE(guasto);
    EXPECT_EQ(FONDA::FFileIntero::Motivo(guasto->Codice), QStringLiteral("file o cartella inesistente"));
}
