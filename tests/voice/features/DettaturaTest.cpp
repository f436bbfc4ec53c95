/*
 * Tests dictation from start to end against the local server. InizioDettatura sends the start
 * request in the background, and FineDettatura uses the id from its reply to ask for the text,
 * which goes to a callback. The fixture gives both paths a good answer, and single tests replace
 * one with a slow or failing one. Esito records what the callback got, how often and on which
 * thread.
 */
#include "VoceProva.h"

#include <QLocale>

#include <condition_variable>
#include <mutex>

namespace Nivara::Test {

namespace {

using FUI::FLogLevel;

const std::string kInizio = "/v1/voce/ascolta/inizio";
const std::string kFine = "/v1/voce/ascolta/fine";

// What FineDettatura hands back, and on which thread.
class Esito {
public:
    // The callback captures this, so the Esito must live until the call has come.
    std::function<void(std::optional<QString>)> Ricevi()
    {
        return [this](std::optional<QString> testo) {
            {
                std::lock_guard lock(mutex_);
                // Counted rather than flagged, so a test can also see a second call.
                ++chiamate_;
                testo_ = std::move(testo);
                filo_ = std::this_thread::get_id();
            }
            pronto_.notify_all();
        };
    }
    bool Aspetta()
    {
        std::unique_lock lock(mutex_);
        // The 20 s only keep a lost callback from hanging the run.
        return pronto_.wait_for(lock, std::chrono::seconds(20), [this] { return chiamate_ > 0; });
    }
    int Chiamate()
    {
        std::lock_guard lock(mutex_);
        return chiamate_;
    }
    std::optional<QString> Testo()
    {
        std::lock_guard lock(mutex_);
        return testo_;
    }
    std::thread::id Filo()
    {
        std::lock_guard lock(mutex_);
        return filo_;
    }

private:
    std::mutex mutex_;
    std::condition_variable pronto_;
    int chiamate_ = 0;
    std::optional<QString> testo_;
    std::thread::id filo_;
};

RispostaCantor Lenta(RispostaCantor r, std::chrono::milliseconds ritardo)
{
    r.ritardo = ritardo;
    return r;
}

class Dettatura : public VoceConServer {
protected:
    void SetUp() override
    {
        // The base comes first, since the routes are then set on its server. A test that calls
        // Imposta again replaces them.
        VoceConServer::SetUp();
        server.Imposta(kInizio, RispostaJson(R"({"id":"d1"})"));
        server.Imposta(kFine, RispostaJson(R"({"id":"d1","testo":"  ciao mondo \n","secondi":2.46,"lingua":"it"})"));
    }
    void TearDown() override
    {
        // The default locale belongs to the whole process, so it is put back for the tests that
        // follow.
        QLocale::setDefault(QLocale::c());
        VoceConServer::TearDown();
    }
};

} // namespace

TEST_F(Dettatura, DallInizioAllaFineDaIlTestoSentito)
{
    // The log line formats the seconds by locale: 2.46 becomes "2,5" with the Italian comma.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    Accendi();
    Registro log;

    ASSERT_TRUE(Voce::InizioDettatura());
    EXPECT_FALSE(Voce::InizioDettatura()); // one at a time
    ASSERT_TRUE(server.Aspetta(kInizio, 1));
    ASSERT_TRUE(Voce::AttendiCompiti(20000));
    // Still refused after the start request has completed: the dictation lasts until
    // FineDettatura.
    EXPECT_FALSE(Voce::InizioDettatura());

    Esito esito;
    Voce::FineDettatura(esito.Ricevi());
    ASSERT_TRUE(esito.Aspetta());
    // The callback gets the trimmed text, while the log keeps it as the server sent it.
    EXPECT_EQ(esito.Testo(), QStringLiteral("ciao mondo"));
    // With a start that succeeded, the answer comes on another thread, so callers must not expect
    // it on their own.
    EXPECT_NE(esito.Filo(), std::this_thread::get_id());
    EXPECT_EQ(log.Conta(FLogLevel::Info, QStringLiteral("CANTOR ha sentito «  ciao mondo \n» (2,5 s)")), 1);

    EXPECT_EQ(Su(kInizio).at(0).corpo, R"({"applicazione":"nivara"})");
    EXPECT_EQ(Su(kFine).at(0).corpo, R"({"id":"d1"})");
    ASSERT_TRUE(Voce::AttendiCompiti(20000));
    EXPECT_EQ(esito.Chiamate(), 1);
    EXPECT_TRUE(Voce::InizioDettatura()); // the dictation is over
}

TEST_F(Dettatura, FineSubitoDopoLInizioAspettaLaRichiestaLenta)
{
    // The end is asked for while the start is still 300 ms from its reply. The id "lenta" in the
    // end request shows that it waited for that reply.
    server.Imposta(kInizio, Lenta(RispostaJson(R"({"id":"lenta"})"), std::chrono::milliseconds(300)));
    Accendi();

    ASSERT_TRUE(Voce::InizioDettatura());
    Esito esito;
    Voce::FineDettatura(esito.Ricevi());
    ASSERT_TRUE(esito.Aspetta());
    EXPECT_EQ(esito.Testo(), QStringLiteral("ciao mondo"));
    ASSERT_EQ(Su(kFine).size(), 1u);
    EXPECT_EQ(Su(kFine)[0].corpo, R"({"id":"lenta"})");
}

// A start that comes back after FineDettatura gave up on it: nothing is typed, and the server is told to
// stop listening instead of listening on.
TEST_F(Dettatura, InizioArrivatoTroppoTardiVieneChiuso)
{
    // 2500 ms is longer than FineDettatura waits for a start, unlike the 300 ms of the test
    // before.
    server.Imposta(kInizio, Lenta(RispostaJson(R"({"id":"tardi"})"), std::chrono::milliseconds(2500)));
    Accendi();

    ASSERT_TRUE(Voce::InizioDettatura());
    Esito esito;
    Voce::FineDettatura(esito.Ricevi());
    EXPECT_EQ(esito.Chiamate(), 1); // at once, on this thread
    EXPECT_EQ(esito.Filo(), std::this_thread::get_id());
    EXPECT_EQ(esito.Testo(), std::nullopt);

    // The late reply still brings an id, and the end request carries it. The text that comes back
    // must not reach the callback, so the count stays at 1.
    ASSERT_TRUE(server.Aspetta(kFine, 1));
    EXPECT_EQ(Su(kFine)[0].corpo, R"({"id":"tardi"})");
    ASSERT_TRUE(Voce::AttendiCompiti(20000));
    EXPECT_EQ(esito.Chiamate(), 1);
    EXPECT_TRUE(Voce::InizioDettatura());
}

TEST_F(Dettatura, InizioFallitoNonLasciaDettature)
{
    server.Imposta(kInizio, RispostaJson(R"({"error":{"message":"microfono occupato"}})", 503));
    Accendi();
    Registro log;

    ASSERT_TRUE(Voce::InizioDettatura());
    // Lets the failure arrive first, so FineDettatura finds no dictation and answers at once with
    // nothing.
    ASSERT_TRUE(Voce::AttendiCompiti(20000));
    EXPECT_EQ(log.Conta(FLogLevel::Warning, QStringLiteral("CANTOR non ascolta: 503: microfono occupato")), 1);
    Esito esito;
    Voce::FineDettatura(esito.Ricevi());
    EXPECT_EQ(esito.Chiamate(), 1);
    EXPECT_EQ(esito.Testo(), std::nullopt);
    // A failed start gives no id, so there is nothing to close on the server.
    EXPECT_TRUE(Su(kFine).empty());
    EXPECT_TRUE(Voce::InizioDettatura());
}

TEST_F(Dettatura, FineFallitaNonDaNulla)
{
    server.Imposta(kFine, RispostaJson(R"({"error":{"message":"audio vuoto"}})", 500));
    Accendi();
    Registro log;

    ASSERT_TRUE(Voce::InizioDettatura());
    ASSERT_TRUE(Voce::AttendiCompiti(20000));
    Esito esito;
    Voce::FineDettatura(esito.Ricevi());
    ASSERT_TRUE(esito.Aspetta());
    // The callback is still called when the end request fails, with no text, so a caller is not
    // left waiting.
    EXPECT_EQ(esito.Testo(), std::nullopt);
    EXPECT_EQ(log.Conta(FLogLevel::Warning, QStringLiteral("CANTOR: ascolto non riuscito: 500: audio vuoto")), 1);
    EXPECT_EQ(log.ContaInizio(FLogLevel::Info, QStringLiteral("CANTOR ha sentito")), 0);
}

} // namespace Nivara::Test
