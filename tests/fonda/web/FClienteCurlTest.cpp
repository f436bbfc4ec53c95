#include "fonda/web/FClienteCurl.h"

#include "support/Loopback.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

using FONDA::FClienteCurl;
using FONDA::FEsitoCurl;
using FONDA::FRichiestaCurl;
using FONDA::FSvegliaCurl;
using FONDA::FTestaCurl;

namespace {

// One connection on 127.0.0.1: keeps the request it reads (head and declared body), then sends the reply
// given, or nothing at all when it is empty (holding the connection open until the test ends).
class UnaRisposta {
public:
    explicit UnaRisposta(std::string risposta) : risposta_(std::move(risposta))
    {
        ascolto_ = Nivara::Test::AscoltaLoopback(1, porta_);
        if (ascolto_ < 0)
            throw std::runtime_error("bind/listen");
        filo_ = std::thread([this] { Servi(); });
    }
    ~UnaRisposta()
    {
        fine_ = true;
        filo_.join();
        ::close(ascolto_);
    }

    QByteArray Url(const char* percorso = "/") const
    {
        return "http://127.0.0.1:" + QByteArray::number(porta_) + percorso;
    }
    std::string Richiesta() const
    {
        std::lock_guard g(blocco_);
        return richiesta_;
    }
    // The whole request has arrived.
    bool Letta() const { return letta_.load(); }

private:
    bool Attendi(int fd) const
    {
        while (!fine_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    void Servi()
    {
        if (!Attendi(ascolto_))
            return;
        const int c = ::accept(ascolto_, nullptr, nullptr);
        char buffer[4096];
        std::string letti;
        std::size_t fineTesta = std::string::npos;
        std::size_t attesi = 0;
        while (Attendi(c)) {
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            letti.append(buffer, static_cast<std::size_t>(n));
            if (fineTesta == std::string::npos && (fineTesta = letti.find("\r\n\r\n")) != std::string::npos) {
                fineTesta += 4;
                const std::size_t l = letti.find("Content-Length: ");
                attesi = l < fineTesta ? std::stoul(letti.substr(l + 16)) : 0;
            }
            if (fineTesta != std::string::npos && letti.size() >= fineTesta + attesi)
                break;
        }
        {
            std::lock_guard g(blocco_);
            richiesta_ = letti;
        }
        letta_ = true;
        if (!risposta_.empty())
            ::send(c, risposta_.data(), risposta_.size(), MSG_NOSIGNAL);
        else
            Attendi(-1); // holds the connection, saying nothing, until the end
        ::close(c);
    }

    std::string risposta_;
    int ascolto_ = -1;
    int porta_ = 0;
    std::atomic<bool> fine_{false};
    std::thread filo_;
    mutable std::mutex blocco_;
    std::string richiesta_;
    std::atomic<bool> letta_{false};
};

} // namespace

TEST(FClienteCurl, PostWithHeaderLinesAndAKeptBody)
{
    UnaRisposta server("HTTP/1.1 201 \r\nContent-Length: 5\r\nConnection: close\r\n\r\nfatto");
    FRichiestaCurl r;
    r.Url = server.Url("/v1/cosa");
    r.Metodo = "POST";
    r.Corpo = QByteArray("{\"a\":1}");
    r.Intestazioni = {"Content-Type: application/json", "Expect:"};
    r.UserAgent = "Prova/1.0";
    FTestaCurl testa;
    r.Testa = [&](const FTestaCurl& t) {
        testa = t;
        return true;
    };

    const FEsitoCurl e = FClienteCurl::Esegui(r);
    ASSERT_TRUE(e.Finito);
    EXPECT_EQ(e.Codice, 0);
    EXPECT_TRUE(e.Testa);
    EXPECT_EQ(e.Corpo, "fatto");
    EXPECT_EQ(e.Ricevuti, 5);
    EXPECT_EQ(testa.Stato, 201);
    EXPECT_EQ(testa.Motivo, QStringLiteral("Created")); // no reason phrase sent: the standard one
    ASSERT_TRUE(testa.Lunghezza.has_value());
    EXPECT_EQ(*testa.Lunghezza, 5);

    const std::string richiesta = server.Richiesta();
    EXPECT_EQ(richiesta.rfind("POST /v1/cosa HTTP/1.1\r\n", 0), 0u) << richiesta;
    EXPECT_NE(richiesta.find("Content-Type: application/json\r\n"), std::string::npos) << richiesta;
    EXPECT_NE(richiesta.find("User-Agent: Prova/1.0\r\n"), std::string::npos) << richiesta;
    EXPECT_EQ(richiesta.find("Expect:"), std::string::npos) << richiesta;
    EXPECT_EQ(richiesta.substr(richiesta.size() - 7), "{\"a\":1}");
}

TEST(FClienteCurl, AnInterruptionEndsATransferThatWaitsForASilentServer)
{
    UnaRisposta server(""); // reads the request, never answers: only Interrompere can end the wait
    FRichiestaCurl r;
    r.Url = server.Url();
    std::atomic<bool> basta{false};
    r.Interrompere = [&] { return basta.load(); };
    FSvegliaCurl sveglia;

    std::thread altro([&] {
        while (!server.Letta())
            std::this_thread::yield();
        basta = true;
        sveglia.Sveglia();
    });
    const FEsitoCurl e = FClienteCurl::Esegui(r, &sveglia);
    altro.join();
    EXPECT_TRUE(e.Interrotto);
    EXPECT_FALSE(e.Testa);
}

TEST(FClienteCurl, AFailureThrownByACallbackComesOutAsItIs)
{
    UnaRisposta server("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
    FRichiestaCurl r;
    r.Url = server.Url();
    r.Pezzo = [](const char*, std::size_t) -> bool { throw std::logic_error("basta cosi'"); };
    EXPECT_THROW(
        {
            try {
                FClienteCurl::Esegui(r);
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "basta cosi'");
                throw;
            }
        },
        std::logic_error);
}
