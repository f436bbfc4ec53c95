#include "ServerCantor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace Nivara::Test {

namespace {

std::string Minuscolo(std::string s)
{
    // Taking unsigned char matters: tolower is undefined for negative values other than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Trims blanks at both ends: " 17 " gives "17", and a string of blanks alone gives an empty one.
std::string Ritaglia(const std::string& s)
{
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    const auto b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::string Motivo(int stato)
{
    switch (stato) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

ServerCantor::ServerCantor()
{
    ascolto_ = AscoltaLoopback(64, porta_);
    if (ascolto_ < 0)
        throw std::runtime_error("bind/listen");
    accettatore_ = std::thread([this] { Accetta(); });
}

ServerCantor::~ServerCantor()
{
    {
        // Setting the flag and shutting down the open sockets under one lock leaves no gap for a
        // new connection to slip through. Shutdown wakes threads blocked in recv or poll; Servi
        // still closes its own descriptor.
        std::lock_guard lock(mutex_);
        fermo_ = true;
        for (int fd : aperte_)
            shutdown(fd, SHUT_RDWR);
    }
    cambiato_.notify_all();
    // On Linux this wakes the blocked accept4. The descriptor is closed only after the join, so
    // the thread never uses a reused number.
    shutdown(ascolto_, SHUT_RDWR);
    accettatore_.join();
    close(ascolto_);
    // The threads are joined without the lock, because Servi needs it to finish.
    std::vector<std::thread> fili;
    {
        std::lock_guard lock(mutex_);
        fili.swap(connessioni_);
    }
    for (std::thread& t : fili)
        t.join();
}

void ServerCantor::Imposta(const std::string& percorso, RispostaCantor risposta)
{
    Imposta(percorso, [risposta](const RichiestaRicevuta&, int) { return risposta; });
}

// Replaces any earlier answer for the path. A request already being answered keeps the copy it
// took.
void ServerCantor::Imposta(const std::string& percorso, Risponditore risponditore)
{
    std::lock_guard lock(mutex_);
    rotte_[percorso] = std::move(risponditore);
}

std::vector<RichiestaRicevuta> ServerCantor::Richieste() const
{
    std::lock_guard lock(mutex_);
    return richieste_;
}

int ServerCantor::Conta(const std::string& percorso) const
{
    std::lock_guard lock(mutex_);
    const auto it = conteggi_.find(percorso);
    return it == conteggi_.end() ? 0 : it->second;
}

bool ServerCantor::Aspetta(const std::string& percorso, int n, std::chrono::milliseconds tempo) const
{
    std::unique_lock lock(mutex_);
    return cambiato_.wait_for(lock, tempo, [&] {
        const auto it = conteggi_.find(percorso);
        return it != conteggi_.end() && it->second >= n;
    });
}

void ServerCantor::Accetta()
{
    for (;;) {
        const int c = accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
        // The lock covers both the stop check and the insertion, so a connection is either closed
        // here or seen by the destructor's shutdown loop.
        std::lock_guard lock(mutex_);
        if (fermo_) {
            if (c >= 0)
                close(c);
            return;
        }
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        aperte_.insert(c);
        connessioni_.emplace_back([this, c] { Servi(c); });
    }
}

// Loops because send may take only part of the text. MSG_NOSIGNAL turns a vanished client into a
// false result instead of a SIGPIPE that would end the test process.
bool ServerCantor::Invia(int connessione, const std::string& testo)
{
    size_t fatto = 0;
    while (fatto < testo.size()) {
        const ssize_t n = send(connessione, testo.data() + fatto, testo.size() - fatto, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        fatto += static_cast<size_t>(n);
    }
    return true;
}

bool ServerCantor::Attendi(int connessione, std::chrono::milliseconds tempo)
{
    const auto fine = std::chrono::steady_clock::now() + tempo;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (fermo_)
                return false;
        }
        const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
        if (resto.count() <= 0)
            return true;
        pollfd p{connessione, POLLIN, 0};
        // Polls in slices of at most 50 ms so that a stop is noticed soon: a 120 ms wait takes
        // about three rounds, 50, 50 and 20.
        const int r = poll(&p, 1, static_cast<int>(std::min<long long>(resto.count(), 50)));
        if (r > 0) {
            char b[512];
            // Bytes that arrive during the wait are read and dropped; zero or an error ends it.
            if (recv(connessione, b, sizeof b, 0) <= 0)
                return false; // the client has gone
        }
    }
}

void ServerCantor::Servi(int connessione)
{
    std::string dati;
    char buffer[4096];
    size_t fineTesta = std::string::npos;
    // The head may come in pieces, so the text gathered so far is searched again after each read.
    // If the client leaves first, nothing is recorded or answered.
    while ((fineTesta = dati.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = recv(connessione, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        dati.append(buffer, static_cast<size_t>(n));
    }
    if (fineTesta != std::string::npos) {
        RichiestaRicevuta r;
        const std::string testa = dati.substr(0, fineTesta);
        size_t inizio = 0;
        bool prima = true;
        while (inizio <= testa.size()) {
            size_t fine = testa.find("\r\n", inizio);
            if (fine == std::string::npos)
                fine = testa.size();
            const std::string riga = testa.substr(inizio, fine - inizio);
            if (prima) {
                const size_t a = riga.find(' ');
                const size_t b = riga.find(' ', a + 1);
                r.metodo = riga.substr(0, a);
                // For "GET /a?x=1 HTTP/1.1" the blanks are at 3 and 10, so the path is the 6
                // characters from 4, query included.
                r.percorso = riga.substr(a + 1, b - a - 1);
                prima = false;
            } else if (const size_t dp = riga.find(':'); dp != std::string::npos) {
                r.intestazioni[Minuscolo(riga.substr(0, dp))] = Ritaglia(riga.substr(dp + 1));
            }
            inizio = fine + 2;
        }
        // The last read may have gone past the head, so those bytes start the body and only the
        // rest is awaited.
        r.corpo = dati.substr(fineTesta + 4);
        const size_t lunghezza = r.Ha("content-length") ? std::stoul(r.Intestazione("content-length")) : 0;
        while (r.corpo.size() < lunghezza) {
            const ssize_t n = recv(connessione, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            r.corpo.append(buffer, static_cast<size_t>(n));
        }

        Risponditore risponditore;
        int numero = 0;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the answer is built, so Aspetta can return while a delayed reply is
            // still pending.
            richieste_.push_back(r);
            numero = ++conteggi_[r.percorso];
            const auto it = rotte_.find(r.percorso);
            if (it != rotte_.end())
                risponditore = it->second;
        }
        cambiato_.notify_all();
        RispostaCantor risposta;
        if (risponditore) {
            risposta = risponditore(r, numero);
        } else {
            risposta.stato = 404;
            risposta.corpo = R"({"error":{"message":"percorso sconosciuto"}})";
        }
        Rispondi(connessione, risposta);
    }
    {
        // Removed from the set before close; otherwise the destructor could shut down a number the
        // system had already given to another socket.
        std::lock_guard lock(mutex_);
        aperte_.erase(connessione);
    }
    close(connessione);
}

// Sends one answer, with the delay first. Each early return leads back to Servi, which closes the
// connection, and that close is what ends a stream without a length.
void ServerCantor::Rispondi(int c, const RispostaCantor& r)
{
    if (r.ritardo.count() > 0 && !Attendi(c, r.ritardo))
        return;
    if (r.chiudiSenzaRisposta)
        return;
    std::string testa = "HTTP/1.1 " + std::to_string(r.stato) + " " + Motivo(r.stato) + "\r\n";
    testa += "Connection: close\r\n";
    if (r.flusso) {
        testa += "Content-Type: text/event-stream\r\nCache-Control: no-cache\r\n\r\n";
        if (!Invia(c, testa))
            return;
        for (const PassoFlusso& p : r.passi) {
            if (!Invia(c, p.testo))
                return;
            if (p.pausa.count() > 0 && !Attendi(c, p.pausa))
                return;
        }
        if (!r.restaAperto)
            return;
        for (;;) {
            // With no interval the wait goes in rounds of an hour, and Attendi still ends it when
            // the client leaves or the server stops.
            const auto passo = r.intervallo.count() > 0 ? r.intervallo : std::chrono::milliseconds(3600000);
            if (!Attendi(c, passo))
                return;
            if (!r.mantieni.empty() && !Invia(c, r.mantieni))
                return;
        }
    }
    if (!r.tipo.empty())
        testa += "Content-Type: " + r.tipo + "\r\n";
    // A declared length of 20 with a body of 10 leaves the client expecting 10 more bytes when the
    // connection closes.
    testa += "Content-Length: " + std::to_string(r.lunghezzaDichiarata.value_or(r.corpo.size())) + "\r\n\r\n";
    Invia(c, testa + r.corpo);
}

ServerPieno::ServerPieno()
{
    // With a queue of 0 the kernel keeps one pending connection; the fillers take it, later SYNs are dropped.
    ascolto_ = AscoltaLoopback(0, porta_);
    if (ascolto_ < 0)
        throw std::runtime_error("bind/listen");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(porta_));
    for (int i = 0; i < 3; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        riempitivi_.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

ServerPieno::~ServerPieno()
{
    for (int fd : riempitivi_)
        close(fd);
    close(ascolto_);
}

} // namespace Nivara::Test
