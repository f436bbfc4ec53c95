#pragma once

#include "transport/contract/ITrasporto.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace FONDA {
class FPty;
}

namespace Nivara {

// A transport whose far end is a program of this computer under a pseudo-terminal (ssh, a local shell): the
// size kept for the next start, the error of the last opening, the callbacks reached by the pseudo-terminal's
// threads, and the release on a background thread that never makes Chiudi wait. What program runs, and how
// its end is told, is the subclass's. Ricevuti runs on "FPty lettura", Chiuso on "FPty attesa".
class TrasportoFiglio : public ITrasporto {
public:
    // Chiudi(), then waits for the program to be gone (it is killed, so this is quick); from within one of
    // its own callbacks it does not wait, the release holds all it needs.
    ~TrasportoFiglio() override;
    TrasportoFiglio(const TrasportoFiglio&) = delete;
    TrasportoFiglio& operator=(const TrasportoFiglio&) = delete;

    QString Errore() const override;
    bool Interattivo() const override { return true; }

    void SetRicevuti(RicevutiFn ricevuti) override;
    void SetChiuso(ChiusoFn chiuso) override;

    // Never waits: the program is killed and released on a background thread.
    void Chiudi() override;
    bool Invia(const char* dati, int numero) override;
    void Ridimensiona(int colonne, int righe) override;

protected:
    // The reason given to Chiuso when the program ends by itself.
    using MotivoFn = std::function<QString(FONDA::FPty& finito)>;
    // What a transport sets on the pseudo-terminal before it starts (its type, its environment).
    using ImpostaFn = std::function<void(FONDA::FPty& pty)>;

    // nomeRilascio names the release thread; it must outlive this object (a literal).
    TrasportoFiglio(const char* nomeRilascio, int colonne, int righe);

    // Records why an opening failed before the program was started; always false.
    bool Fallisci(const QString& errore);
    // Starts programma at the last size. On failure false, Errore being nonParte + the pseudo-terminal's reason.
    bool Avvia(const QString& programma, const QStringList& argomenti, const QString& cartella, MotivoFn motivo,
               const QString& nonParte, const ImpostaFn& imposta = {});

private:
    struct Ponte;

    std::shared_ptr<Ponte> ponte_; // what the pseudo-terminal's threads reach, even after this is gone
    const char* const nomeRilascio_;
    mutable std::mutex lock_; // pty_, the size, errore_
    std::shared_ptr<FONDA::FPty> pty_;
    int colonne_;
    int righe_;
    QString errore_;
    std::thread rilascio_;
};

} // namespace Nivara
