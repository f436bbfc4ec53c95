#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

namespace FONDA {

// The head of the final reply of a request, after any redirects and interim replies.
struct FTestaCurl {
    int Stato = 0;                    // the status code; 200 for a scheme without one (file:) that could be read
    QString Motivo;                   // the reason phrase, or the standard one when the server sends none
    std::optional<qint64> Lunghezza;  // the declared length of the body, when declared
};

struct FRichiestaCurl {
    QByteArray Url;                       // fully encoded
    QByteArray Metodo = "GET";            // "GET" or "POST"
    std::optional<QByteArray> Corpo;      // the POST body (may be empty)
    QList<QByteArray> Intestazioni;       // header lines; "Name:" removes one libcurl would add
    QByteArray UserAgent;                 // sent when not empty
    QByteArray Protocolli = "http,https";
    QByteArray ProtocolliRinvio;          // where a redirect may lead; empty: libcurl's choice
    int MassimoRinvii = 0;                // 0 follows no redirect
    std::chrono::milliseconds Limite{0};             // for the whole request; 0 none
    std::chrono::milliseconds AttesaConnessione{0};  // to open the connection; 0 libcurl's own
    bool SenzaProxy = false;              // never a proxy, whatever the environment says
    long Blocco = 0;                      // the largest block handed to Pezzo; 0 libcurl's own

    // Looked at while the transfer runs (at least about once a second, and on every wake-up): true ends it.
    std::function<bool()> Interrompere;
    // Once the final head has arrived (whatever its status): false stops the transfer.
    std::function<bool(const FTestaCurl&)> Testa;
    // Every block of the body: false stops the transfer. Unset: the body is kept in FEsitoCurl::Corpo.
    std::function<bool(const char* dati, std::size_t quanti)> Pezzo;
};

struct FEsitoCurl {
    bool Finito = false;      // libcurl concluded the transfer, with Codice
    int Codice = 0;           // the CURLcode when Finito
    bool Interrotto = false;  // Interrompere ended it
    bool Fermato = false;     // Testa or Pezzo returned false
    bool Testa = false;       // the final head went to Testa
    qint64 Ricevuti = 0;      // bytes of the body
    bool Connesso = false;    // a connection had been opened
    long ErroreSistema = 0;   // the errno of the last failed connect, 0 if none
    QString Dettaglio;        // libcurl's own words on a failure
    QByteArray Corpo;         // only without Pezzo
};

// Wakes a transfer that waits for the network from any thread, so that its Interrompere is looked at now.
class FSvegliaCurl {
public:
    void Sveglia();

private:
    friend class FClienteCurl;
    void Collega(void* multi);

    std::mutex mutex_;
    void* multi_ = nullptr; // the libcurl multi handle while the transfer runs
};

// HTTP transfers over libcurl, from any thread: every call of Esegui runs one and opens its own handles.
// libcurl's global initialisation happens once in the process, here, for every user of libcurl.
class FClienteCurl {
public:
    // Before any handle is made; Esegui calls it too.
    static void Inizializza();

    // A failure thrown by a callback stops the transfer and is thrown again from here as it is.
    static FEsitoCurl Esegui(const FRichiestaCurl& richiesta, FSvegliaCurl* sveglia = nullptr);
};

} // namespace FONDA
