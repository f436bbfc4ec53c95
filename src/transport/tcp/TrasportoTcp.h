#pragma once

#include "transport/contract/ITrasporto.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace FONDA {
class FSveglia;
}

namespace Nivara {

// Raw TCP: the bytes go out and come in unchanged. One reading thread ("NIVARA rete")
// per opened transport delivers what arrives; every write goes through one lock.
//
// Chiudi may be called from any thread, also from within Ricevuti or Chiuso; from
// another thread it returns once the reading thread has ended. The transport may be
// released from within Chiuso, but not from within Ricevuti.
class TrasportoTcp : public ITrasporto {
public:
    // How long Apri waits for the far end before giving up.
    static constexpr std::chrono::milliseconds AttesaConnessione{10000};
    // The most a Ricevuti call gets at a time.
    static constexpr int Pezzo = 4096;
    // The most one read from the socket takes; it reaches Ricevuti in pieces of Pezzo.
    static constexpr int Lettura = 64 * 1024;

    TrasportoTcp(QString host, int porta);
    ~TrasportoTcp() override;
    TrasportoTcp(const TrasportoTcp&) = delete;
    TrasportoTcp& operator=(const TrasportoTcp&) = delete;

    QString Nome() const override;
    QString Errore() const override;
    bool Interattivo() const override;

    void SetRicevuti(RicevutiFn ricevuti) override;
    void SetChiuso(ChiusoFn chiuso) override;

    bool Apri() override;
    void Chiudi() override;
    // Wakes the name resolution or the connect of an Apri on another thread.
    void Annulla() override;
    bool Invia(const char* dati, int numero) override;
    qsizetype InviaSubito(const char* dati, int numero) override;

protected:
    // Received bytes, on the reading thread; the base hands them to Ricevuti.
    virtual void Arrivati(const char* dati, int numero);
    // Right after the socket is connected, before the reading thread starts.
    virtual void Avviato();

    // The one way bytes reach the socket: whole, under the write lock.
    bool Scrivi(const char* dati, int numero);
    // Hands bytes to the Ricevuti callback, when set and count >= 1.
    void Consegna(const char* dati, int numero);
    void SetErrore(const QString& errore);

    const QString& Host() const { return host_; }
    int Porta() const { return porta_; }

private:
    void Ricezione();
    void Rilascia();

    const QString host_;
    const int porta_;
    RicevutiFn ricevuti_;
    ChiusoFn chiuso_;

    std::atomic<int> socket_{-1};
    std::thread lettore_;
    std::atomic<std::thread::id> idLettore_{};
    std::mutex scrittura_;
    // Apri and Chiudi from outside the reading thread, one at a time.
    std::mutex ciclo_;
    bool usato_ = false;
    std::atomic<bool> aperto_{false};
    std::atomic<bool> chiusoLocale_{false};

    // Rung by Annulla while Apri waits for the far end; it exists only then.
    std::mutex bloccoAnnulla_;
    std::unique_ptr<FONDA::FSveglia> interruzione_;
    bool annullato_ = false;

    mutable std::mutex erroreLock_;
    QString errore_;
};

} // namespace Nivara
