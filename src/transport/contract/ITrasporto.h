#pragma once

#include <QString>

#include <functional>

namespace Nivara {

// What a session or a bridge needs of a connection. Every transport is opened
// once, used and closed; a new attempt makes a new object. Releasing a transport
// closes it exactly as Chiudi does.
class ITrasporto {
public:
    // Called on a transport-owned thread, one chunk at a time, in arrival order.
    // The buffer belongs to the transport and is reused: copy before returning. count >= 1.
    using RicevutiFn = std::function<void(const char* dati, int numero)>;
    // Called at most once, on a transport-owned thread, when the connection ends
    // for any cause other than a local Chiudi.
    using ChiusoFn = std::function<void(const QString& motivo)>;

    virtual ~ITrasporto() = default;

    virtual QString Nome() const = 0;
    virtual QString Errore() const = 0;
    virtual bool Interattivo() const = 0;

    // Set before Apri.
    virtual void SetRicevuti(RicevutiFn ricevuti) = 0;
    virtual void SetChiuso(ChiusoFn chiuso) = 0;

    // Blocks until the connection is up (true) or has failed (false, Errore set).
    virtual bool Apri() = 0;
    // Never triggers Chiuso; safe to call more than once and before Apri.
    virtual void Chiudi() = 0;
    // From another thread: an Apri in progress gives up as soon as it can (false, Errore set), and a later
    // one fails at once. Chiudi still follows as for any failed Apri. Transports that open without waiting
    // on the far end need nothing here.
    virtual void Annulla() {}
    // Safe from several threads at once; the bytes of one call are never interleaved with another's.
    virtual bool Invia(const char* dati, int numero) = 0;
    // As Invia, but never waits: the leading bytes the far end takes at once (possibly fewer than given),
    // or -1 when it takes none now, another write is in progress, or the transport cannot write that way
    // (then Invia is the way). A failure is left for Invia to find and report.
    virtual qsizetype InviaSubito(const char* dati, int numero)
    {
        (void)dati;
        (void)numero;
        return -1;
    }
    // The terminal size in cells; may come before Apri and is then used at the start.
    virtual void Ridimensiona(int colonne, int righe)
    {
        (void)colonne;
        (void)righe;
    }
};

} // namespace Nivara
