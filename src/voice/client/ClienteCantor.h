#pragma once

#include "voice/client/AscoltoCantor.h"
#include "voice/client/EventoCantor.h"
#include "voice/client/Gestori.h"
#include "voice/client/IndirizzoCantor.h"
#include "voice/client/OpzioniCantor.h"
#include "voice/client/ScrittoreJson.h"
#include "voice/client/StatoCantor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace Cantor::Client {

class ClienteWeb;
class LettoreEventi;

// The client of one CANTOR voice server. Requests are synchronous, run on the caller's thread and never
// throw: a failure gives nothing (or -1) and leaves its reason in UltimoErrore and UltimoCodice. The
// event reader runs on its own thread "Cantor.Client eventi", reconnects by itself and raises Evento there.
//
// Texts that may reach a log (errors, events) show the address without user name or password, and
// never the token.
class ClienteCantor {
public:
    explicit ClienteCantor(const std::optional<OpzioniCantor>& opzioni = std::nullopt);
    ~ClienteCantor();
    ClienteCantor(const ClienteCantor&) = delete;
    ClienteCantor& operator=(const ClienteCantor&) = delete;

    OpzioniCantor Opzioni() const;
    // The trimmed base address, as requests use it.
    QString Base() const { return indirizzo_.Base(); }
    // The same without credentials, as texts show it.
    QString BaseMostrata() const { return indirizzo_.Mostrata(); }
    // Empty after a success.
    QString UltimoErrore() const;
    // HTTP status of the last reply; 0 a failure without reply; -1 a reply that could not be read.
    int UltimoCodice() const;

    // Replaces the token for the requests and connections that follow.
    void ImpostaToken(const QString& token);

    // Raised on the event thread: (this client, event).
    Gestori<ClienteCantor&, const EventoCantor&> Evento;

    // The client library's version, "0.0.0" when unknown.
    static QString Versione();

    std::optional<StatoCantor> Stato();
    // The utterance id.
    std::optional<QString> Parla(const QString& testo, const std::optional<QString>& voce = std::nullopt,
                                 std::optional<double> velocita = std::nullopt, bool coda = true,
                                 bool markdown = false);
    // The number of utterances silenced, or -1.
    int Zitto();
    // The dictation id. modo: 0 none, 1 "automatico", any other "conversazione".
    std::optional<QString> AscoltaInizio(const std::optional<QString>& modello = std::nullopt,
                                         const std::optional<QString>& lingua = std::nullopt, int modo = 0,
                                         const std::optional<QStringList>& parole = std::nullopt);
    std::optional<AscoltoCantor> AscoltaFine(const QString& id);

    // Starts the event reader once; levels false asks the server to leave out "ascolta.livello".
    void AvviaEventi(bool livelli);
    void FermaEventi();
    // True while the event stream is open.
    bool EventiCollegati() const;

    // Stops the reader and ends any request in progress; afterwards every request fails.
    void Dispose();

private:
    friend class LettoreEventi;

    std::optional<QByteArray> Manda(const char* metodo, const QString& percorso, const std::optional<CorpoJson>& corpo,
                                    std::chrono::milliseconds limite);
    // Manda, then the answer read as JSON (its text in *grezza when given); none, with the reason
    // remembered, when either fails.
    std::optional<nlohmann::json> MandaJson(const char* metodo, const QString& percorso,
                                            const std::optional<CorpoJson>& corpo, std::chrono::milliseconds limite,
                                            QByteArray* grezza = nullptr);
    // The answer's "id"; none, with the reason remembered, when there is no answer or it has none.
    std::optional<QString> Id(const std::optional<nlohmann::json>& json);
    void Ricorda(int codice, const QString& testo);
    // Texts shared with the event reader.
    QString NessunCantor(const QString& dettaglio) const;
    QString ConnessioneLenta() const;
    QString ChiaveRifiutata() const;
    QString IndirizzoNonValido() const;
    void Alza(const EventoCantor& evento, const std::atomic<bool>& fermo);

    OpzioniCantor opzioni_;
    const IndirizzoCantor indirizzo_;
    std::shared_ptr<ClienteWeb> web_;
    mutable std::mutex blocco_;
    QString ultimoErrore_;
    std::shared_ptr<LettoreEventi> lettore_;
    int ultimoCodice_ = 0;
    std::atomic<bool> chiuso_{false};
};

} // namespace Cantor::Client
