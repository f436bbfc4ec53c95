#pragma once

#include "transport/ssh/TrasportoFiglio.h"

#include <QString>
#include <QStringList>

namespace Nivara {

// A program of this computer under a pseudo-terminal: the user's login shell, or the program the record
// names, with its arguments, in its folder. Its end is the end of the connection, told with its exit code.
// Ricevuti runs on "FPty lettura", Chiuso on "FPty attesa".
class TrasportoLocale : public TrasportoFiglio {
public:
    // programma empty: the login shell of the password database (then $SHELL, then /bin/sh). argomenti as
    // a command line would write them (blanks apart, double quotes keep them together); cartella empty: the home.
    TrasportoLocale(const QString& programma, const QString& argomenti, const QString& cartella, int colonne = 80,
                    int righe = 24);

    QString Nome() const override; // "Locale " + the program
    bool Apri() override;

    // The program run for an empty programma.
    static QString ShellPredefinita();
    // "processo uscito con codice N" (N the exit status, or 128 + the signal that ended it).
    static QString MotivoFine(int codice);

private:
    const QString programma_;
    const QString argomenti_;
    const QString cartella_;
};

} // namespace Nivara
