#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace FONDA {
class FFiglio;
}

namespace Nivara {

// One file sent or received over a session's connection. The protocols are lrzsz's programs (sx/sb/sz,
// rx/rb/rz) run as a child whose input is what the connection receives (Ricevi) and whose output goes to
// the connection (Manda); a raw send needs no child. The work runs on a thread of its own
// ("NIVARA file"); everything here may be called from any thread.
class TrasferimentoFile {
public:
    struct Richiesta {
        bool Invia = true;
        // "grezzo" (send only), "xmodem", "xmodem-1k" (send only), "ymodem", "zmodem".
        QString Protocollo;
        // Send: the file. Receive: the folder the file goes into.
        QString Percorso;
        // Raw send only: the pause after each byte and after each line, in ms.
        int PausaCarattere = 0;
        int PausaRiga = 0;
    };
    // What the connection did with a piece of the output.
    enum class Invio { Mandato, Pieno, Fallito };
    using MandaFn = std::function<Invio(const QByteArray& dati)>;
    // Once, on the transfer's thread, when it is over.
    using FineFn = std::function<void()>;

    static const QStringList ProtocolliInvio;
    static const QStringList ProtocolliRicezione;
    // The text when the programs are not installed.
    static QString Mancante();
    // Whether the protocol's bytes come back from the far end (everything but a raw send): then the
    // connection's received bytes belong to the transfer and the terminal shows none of them.
    static bool Devia(const Richiesta& richiesta) { return richiesta.Protocollo != QLatin1String("grezzo"); }
    // Whether a received chunk holds the start of a ZMODEM send ("**" CAN "B00"); prima holds the last two
    // bytes of the chunk before (updated). Cheap for chunks without CAN, the common case.
    static bool InizioZmodem(const char* dati, int numero, char prima[2]);

    TrasferimentoFile(Richiesta richiesta, MandaFn manda, FineFn fine);
    // Annulla, then waits for the thread: no child is left.
    ~TrasferimentoFile();
    TrasferimentoFile(const TrasferimentoFile&) = delete;
    TrasferimentoFile& operator=(const TrasferimentoFile&) = delete;

    // Starts it; the error text when it cannot start (checked file or folder, lrzsz missing).
    std::optional<QString> Avvia();
    // Bytes from the far end, on the connection's reading thread: handed to the child.
    void Ricevi(const char* dati, int numero);
    // Sends the protocol's cancel and ends the child; the transfer ends as "trasferimento annullato".
    void Annulla();

    const Richiesta& Dati() const { return richiesta_; }
    bool Finito() const { return finito_.load(); }
    // The file's name (the received one once known).
    QString Nome() const;
    // The bytes so far and the total when known (else -1); the time since the start.
    std::int64_t Byte() const { return byte_.load(); }
    std::int64_t Totale() const { return totale_.load(); }
    std::int64_t Millisecondi() const;
    // Once finished: "ok: inviato <name>, <bytes> byte in <ms> ms" / "ok: ricevuto …", or the failure.
    QString Esito() const;
    // While running: "ok: in corso, <bytes> byte finora".
    QString InCorso() const;

private:
    void Lavora();
    void Grezzo();
    void Figlio();
    // Hands dati to the connection, waiting while its queue is full; false when it failed or was cancelled.
    bool Consegna(const QByteArray& dati);
    void Progresso(const QByteArray& errori);
    void Concludi(const std::optional<QString>& errore);
    // Regular files of the receive folder with their sizes and times, to tell the one that came.
    QStringList Elenco() const;

    const Richiesta richiesta_;
    const MandaFn manda_;
    const FineFn fine_;
    QString programma_;
    QStringList argomenti_;
    QString cartella_;
    QStringList prima_;

    std::unique_ptr<FONDA::FFiglio> figlio_;
    std::atomic<bool> annulla_{false};
    std::atomic<bool> finito_{false};
    std::atomic<std::int64_t> byte_{0};
    std::atomic<std::int64_t> totale_{-1};
    std::atomic<bool> contato_{false}; // the child's own count has come
    QElapsedTimer cronometro_;
    std::atomic<std::int64_t> durata_{-1};
    mutable std::mutex blocco_;
    QString nome_;
    QString esito_;
    QByteArray codaErrori_;
    std::thread filo_;
};

} // namespace Nivara
