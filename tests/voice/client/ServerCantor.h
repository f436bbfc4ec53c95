#pragma once

#include "support/Loopback.h" // PortaChiusa, for the tests that use this server

// A stand-in for the voice server on 127.0.0.1: plain HTTP/1.1, one thread per connection,
// "Connection: close" always. It records every request with its headers and body, and answers each
// path as the test says: JSON or other bodies, any status, delays, a close without reply, a body cut
// short, and event streams that send, pause, go silent, keep alive or drop.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Nivara::Test {

struct RichiestaRicevuta {
    std::string metodo;
    std::string percorso; // with the query
    std::map<std::string, std::string> intestazioni; // names in lower case
    std::string corpo;

    std::string Intestazione(const std::string& nome) const
    {
        const auto it = intestazioni.find(nome);
        return it == intestazioni.end() ? std::string() : it->second;
    }
    bool Ha(const std::string& nome) const { return intestazioni.count(nome) != 0; }
};

struct PassoFlusso {
    std::string testo;
    std::chrono::milliseconds pausa{0}; // after sending the text
};

struct RispostaCantor {
    int stato = 200;
    std::string corpo;
    std::string tipo = "application/json";
    std::chrono::milliseconds ritardo{0};      // before the head
    bool chiudiSenzaRisposta = false;          // read the request, then close
    std::optional<size_t> lunghezzaDichiarata; // a Content-Length larger than the body: cut short

    // An event stream (text/event-stream, no length): the steps, then either close or stay open.
    bool flusso = false;
    std::vector<PassoFlusso> passi;
    bool restaAperto = false;                  // after the steps, until the client leaves
    std::string mantieni;                      // while open, send this every intervallo (e.g. ":\n")
    std::chrono::milliseconds intervallo{0};
};

class ServerCantor {
public:
    // Answers for one path (query included); n counts the requests on that path from 1.
    using Risponditore = std::function<RispostaCantor(const RichiestaRicevuta&, int n)>;

    ServerCantor();
    ~ServerCantor();
    ServerCantor(const ServerCantor&) = delete;
    ServerCantor& operator=(const ServerCantor&) = delete;

    void Imposta(const std::string& percorso, RispostaCantor risposta);
    void Imposta(const std::string& percorso, Risponditore risponditore);

    int Porta() const { return porta_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(porta_); }

    std::vector<RichiestaRicevuta> Richieste() const;
    int Conta(const std::string& percorso) const;
    // Waits until the path has had n requests; false after the time.
    bool Aspetta(const std::string& percorso, int n, std::chrono::milliseconds tempo = std::chrono::seconds(10)) const;

private:
    void Accetta();
    void Servi(int connessione);
    void Rispondi(int connessione, const RispostaCantor& r);
    // Waits for the time, or until the client leaves or the server stops; false in the latter cases.
    bool Attendi(int connessione, std::chrono::milliseconds tempo);
    bool Invia(int connessione, const std::string& testo);

    int ascolto_ = -1;
    int porta_ = 0;
    bool fermo_ = false;
    std::thread accettatore_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cambiato_;
    std::vector<std::thread> connessioni_;
    std::set<int> aperte_;
    std::map<std::string, Risponditore> rotte_;
    std::map<std::string, int> conteggi_;
    std::vector<RichiestaRicevuta> richieste_;
};

// A listening socket whose queue is full: a connection to it stays pending until it times out.
class ServerPieno {
public:
    ServerPieno();
    ~ServerPieno();
    ServerPieno(const ServerPieno&) = delete;
    ServerPieno& operator=(const ServerPieno&) = delete;
    int Porta() const { return porta_; }

private:
    int ascolto_ = -1;
    int porta_ = 0;
    std::vector<int> riempitivi_;
};

} // namespace Nivara::Test
