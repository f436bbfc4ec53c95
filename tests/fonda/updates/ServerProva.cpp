#include "ServerProva.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace Nivara::Test {

namespace {

// The test server is on loopback: a proxy configured on the machine must not sit in between. Set once before
// any test, while no thread reads the environment.
class SenzaProxy : public testing::Environment {
public:
    void SetUp() override
    {
        // Both spellings are set because programs differ in which one they read; the final 1
        // replaces a value already present.
        setenv("no_proxy", "127.0.0.1", 1);
        setenv("NO_PROXY", "127.0.0.1", 1);
    }
};
// The initializer registers the object before main runs, and googletest then owns it, so it must
// not be deleted here.
[[maybe_unused]] testing::Environment* const senzaProxy = testing::AddGlobalTestEnvironment(new SenzaProxy);

bool Invia(int connessione, const std::string& dati)
{
    size_t inviati = 0;
    while (inviati < dati.size()) {
        // send may take only part of the data, so the loop goes on from inviati. MSG_NOSIGNAL
        // turns a write to a client that has left into an error; otherwise SIGPIPE would end the
        // whole test program.
        const ssize_t n = ::send(connessione, dati.data() + inviati, dati.size() - inviati, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        inviati += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

ServerProva::ServerProva()
{
    ascolto_ = AscoltaLoopback(16, porta_);
    if (ascolto_ < 0)
        throw std::runtime_error("bind/listen");
    accettatore_ = std::thread([this] { Accetta(); });
}

ServerProva::~ServerProva()
{
    fermo_ = true;
    // The accept thread goes first: once it has ended connessioni_ cannot grow, and the loop may
    // walk it without the mutex. Holding the mutex here could deadlock, as Servi needs it to
    // finish.
    accettatore_.join();
    for (std::thread& t : connessioni_)
        t.join();
    ::close(ascolto_);
}

void ServerProva::Imposta(const std::string& percorso, RispostaProva risposta)
{
    const std::lock_guard<std::mutex> blocco(mutex_);
    rotte_[percorso] = std::move(risposta);
}

void ServerProva::Rinvia(const std::string& da, const std::string& a)
{
    RispostaProva r;
    r.stato = 302;
    r.motivo = "Found";
    r.corpo = "altrove";
    // The target is sent as given, so it may be a path or a full address.
    r.intestazioni.push_back("Location: " + a);
    Imposta(da, r);
}

QUrl ServerProva::Url(const std::string& percorso) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(porta_) + QString::fromStdString(percorso));
}

// Counts requests for unknown paths too, those answered with 404.
int ServerProva::Richieste(const std::string& percorso) const
{
    const std::lock_guard<std::mutex> blocco(mutex_);
    const auto it = richieste_.find(percorso);
    return it == richieste_.end() ? 0 : it->second;
}

std::string ServerProva::UltimoUserAgent() const
{
    const std::lock_guard<std::mutex> blocco(mutex_);
    return userAgent_;
}

void ServerProva::Accetta()
{
    while (!fermo_) {
        pollfd p{ascolto_, POLLIN, 0};
        // A timeout and an error both lead back to the fermo_ check. Calling accept without
        // waiting here first would block and keep the destructor's join from returning.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int connessione = ::accept(ascolto_, nullptr, nullptr);
        if (connessione < 0)
            continue;
        // Finished threads stay in the list until the destructor joins them. The lambda closes the
        // socket on whichever path Servi returns.
        const std::lock_guard<std::mutex> blocco(mutex_);
        connessioni_.emplace_back([this, connessione] {
            Servi(connessione);
            ::close(connessione);
        });
    }
}

// Reads and discards what the client sends until it leaves or the server stops. Callers use it for
// the wait and ignore the result.
bool ServerProva::Aspetta(int connessione) const
{
    while (!fermo_) {
        pollfd p{connessione, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char scarto[256];
        if (::recv(connessione, scarto, sizeof scarto, 0) <= 0)
            return false;
    }
    return false;
}

void ServerProva::Servi(int connessione)
{
    std::string richiesta;
    // The head can arrive in several pieces, so reading goes on until the blank line that ends it.
    while (richiesta.find("\r\n\r\n") == std::string::npos) {
        pollfd p{connessione, POLLIN, 0};
        if (fermo_)
            return;
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char blocco[1024];
        const ssize_t n = ::recv(connessione, blocco, sizeof blocco, 0);
        if (n <= 0)
            return;
        richiesta.append(blocco, static_cast<size_t>(n));
    }
    // For "GET /a HTTP/1.1" the first space is at 3, so inizio is 4; the next is at 6, which
    // leaves "/a". A query string stays part of the path and of the key in rotte_.
    const size_t inizio = richiesta.find(' ') + 1;
    const std::string percorso = richiesta.substr(inizio, richiesta.find(' ', inizio) - inizio);

    // The answer is copied under the lock and sent after it is released, so a stalled reply does
    // not hold up other connections or Imposta.
    RispostaProva r;
    {
        const std::lock_guard<std::mutex> blocco(mutex_);
        ++richieste_[percorso];
        const size_t ua = richiesta.find("User-Agent: ");
        userAgent_ = ua == std::string::npos ? std::string()
                                             : richiesta.substr(ua + 12, richiesta.find("\r\n", ua) - ua - 12);
        const auto it = rotte_.find(percorso);
        if (it != rotte_.end()) {
            r = it->second;
        } else {
            r.stato = 404;
            r.motivo = "Not Found";
            r.corpo = "niente qui";
        }
    }

    std::string testa = "HTTP/1.1 " + std::to_string(r.stato) + " " + r.motivo + "\r\nConnection: close\r\n";
    // A declared length wins over senzaLunghezza; with neither, the real body size is sent.
    if (r.lunghezzaDichiarata)
        testa += "Content-Length: " + std::to_string(*r.lunghezzaDichiarata) + "\r\n";
    else if (!r.senzaLunghezza)
        testa += "Content-Length: " + std::to_string(r.corpo.size()) + "\r\n";
    for (const std::string& riga : r.intestazioni)
        testa += riga + "\r\n";
    testa += "\r\n";
    if (!Invia(connessione, testa))
        return;

    // Checked before chiudiDopo, so it wins when both are set. A count beyond the body's size
    // sends the whole body, because substr stops at the end.
    if (r.fermaDopo) {
        Invia(connessione, r.corpo.substr(0, *r.fermaDopo));
        Aspetta(connessione);
        return;
    }
    // Returning makes the connection's thread close the socket at once, while the client may still
    // expect the rest of the declared length.
    if (r.chiudiDopo) {
        Invia(connessione, r.corpo.substr(0, *r.chiudiDopo));
        return;
    }
    Invia(connessione, r.corpo);
    ::shutdown(connessione, SHUT_WR);
    // Let the client read everything before the socket goes.
    Aspetta(connessione);
}

} // namespace Nivara::Test
