#pragma once

#include "terminal/model/FTerminale.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace FONDA::RENDER {

// Addresses in the terminal's text: web, ftp and file addresses and e-mail addresses written out, and the
// hyperlinks a remote program put on its text (OSC 8). Only these kinds are ever opened.
class FTerminaleIndirizzi {
public:
    FTerminaleIndirizzi() = delete;

    // An address found in a text: where it starts, how long it is, and what opening it opens.
    struct FTrovato {
        int Inizio = 0;
        int Lunghezza = 0;
        QString Destinazione;
        friend bool operator==(const FTrovato&, const FTrovato&) = default;
    };

    // A link on one row of the model: its first and last column, and its target.
    struct FIndirizzo {
        int Riga = -1; // absolute row (FTerminaleScelta)
        int Da = 0;
        int A = 0;
        QString Destinazione;
        QString Testo;       // what the row shows of it
        bool Remoto = false; // put there by the remote program (OSC 8)
        friend bool operator==(const FIndirizzo&, const FIndirizzo&) = default;
    };

    // The addresses written out in a text, in order; trailing punctuation and an unbalanced closing
    // bracket are left out (they end the sentence, not the address).
    static QList<FTrovato> Trova(const QString& testo);
    // The link on a cell of an absolute row: the program's own first, else an address written there.
    // The caller holds Blocco.
    static std::optional<FIndirizzo> Sotto(const FTerminale& t, int assoluta, int colonna);
    // Whether the desktop may be asked to open it: http, https, ftp, file and mailto only.
    static bool Apribile(const QUrl& url);
};

} // namespace FONDA::RENDER
