#pragma once

#include "support/Loopback.h" // PortaChiusa, for the tests that use this server

#include <QUrl>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Nivara::Test {

// What the test server answers on one path.
struct RispostaProva {
    int stato = 200;
    std::string motivo = "OK";
    std::string corpo;
    std::vector<std::string> intestazioni;         // extra lines such as "Location: /altro"
    bool senzaLunghezza = false;                   // no Content-Length: the body ends when the server closes
    std::optional<long long> lunghezzaDichiarata;  // a Content-Length that need not match the body
    std::optional<size_t> fermaDopo;               // send this many body bytes, then go silent
    std::optional<size_t> chiudiDopo;              // send this many body bytes, then close
};

// A small HTTP/1.1 server on 127.0.0.1 for the update tests: one thread per connection, "Connection: close"
// always, 404 for paths it does not know. Silent replies stay silent until the client leaves or the server is
// destroyed.
class ServerProva {
public:
    ServerProva();
    ~ServerProva();
    ServerProva(const ServerProva&) = delete;
    ServerProva& operator=(const ServerProva&) = delete;

    void Imposta(const std::string& percorso, RispostaProva risposta);
    void Rinvia(const std::string& da, const std::string& a);

    QUrl Url(const std::string& percorso) const;
    int Richieste(const std::string& percorso) const;
    std::string UltimoUserAgent() const;

private:
    void Accetta();
    void Servi(int connessione);
    bool Aspetta(int connessione) const; // false once the client has gone or the server stops

    int ascolto_ = -1;
    int porta_ = 0;
    std::atomic<bool> fermo_{false};
    std::thread accettatore_;
    mutable std::mutex mutex_;
    std::vector<std::thread> connessioni_;
    std::map<std::string, RispostaProva> rotte_;
    std::map<std::string, int> richieste_;
    std::string userAgent_;
};

} // namespace Nivara::Test
