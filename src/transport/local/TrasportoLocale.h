#pragma once

#include "transport/contract/ITrasporto.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <thread>

namespace FONDA {
class FPty;
}

namespace Nivara {

// A program of this computer under a pseudo-terminal: the user's login shell, or the program the record
// names, with its arguments, in its folder. Its end is the end of the connection, told with its exit code.
// Ricevuti runs on "FPty lettura", Chiuso on "FPty attesa".
class TrasportoLocale : public ITrasporto {
public:
    // programma empty: the login shell of the password database (then $SHELL, then /bin/sh). argomenti as
    // a command line would write them (blanks apart, double quotes keep them together); cartella empty: the home.
    TrasportoLocale(const QString& programma, const QString& argomenti, const QString& cartella, int colonne = 80,
                    int righe = 24);
    // Chiudi(), then waits for the program to be gone (it is killed, so this is quick).
    ~TrasportoLocale() override;
    TrasportoLocale(const TrasportoLocale&) = delete;
    TrasportoLocale& operator=(const TrasportoLocale&) = delete;

    QString Nome() const override; // "Locale " + the program
    QString Errore() const override;
    bool Interattivo() const override { return true; }

    void SetRicevuti(RicevutiFn ricevuti) override;
    void SetChiuso(ChiusoFn chiuso) override;

    bool Apri() override;
    // Never waits: the program is killed and released on a background thread.
    void Chiudi() override;
    bool Invia(const char* dati, int numero) override;
    void Ridimensiona(int colonne, int righe) override;

    // The program run for an empty programma.
    static QString ShellPredefinita();
    // "processo uscito con codice N" (N the exit status, or 128 + the signal that ended it).
    static QString MotivoFine(int codice);

private:
    struct Ponte;

    std::shared_ptr<Ponte> ponte_; // what the pseudo-terminal's threads reach, even after this is gone
    const QString programma_;
    const QString argomenti_;
    const QString cartella_;
    mutable std::mutex lock_; // pty_, the size, errore_
    std::shared_ptr<FONDA::FPty> pty_;
    int colonne_;
    int righe_;
    QString errore_;
    std::thread rilascio_;
};

} // namespace Nivara
