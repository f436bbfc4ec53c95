#pragma once

#include "terminal/model/FTerminale.h"

#include <QRegularExpression>
#include <QString>

#include <vector>

namespace FONDA::RENDER {

// Text search over the rows of a model: the scrollback (oldest first) then the screen in use, numbered as
// absolute rows (0 .. RigheStorico - 1 the scrollback). A match lies within one row. Rows kept as one byte
// per cell are searched in those bytes; other rows through their text, each UTF-16 unit mapped back to its
// cell. The search bar of the view and the assistant's search both use it.
class FTerminaleRicerca {
public:
    struct FTrovata {
        int Riga = 0;    // absolute row
        int Colonna = 0; // first cell
        int Celle = 0;   // cells covered (at least 1)

        friend bool operator==(const FTrovata&, const FTrovata&) = default;
    };

    FTerminaleRicerca() = default;
    // An empty text finds nothing; a bad regular expression leaves Errore set and finds nothing.
    FTerminaleRicerca(const QString& testo, bool maiuscole, bool regex);

    const QString& Testo() const { return testo_; }
    bool Maiuscole() const { return maiuscole_; }
    bool Regex() const { return regex_; }
    // Whether there is something to look for.
    bool Attiva() const { return !testo_.isEmpty() && errore_.isEmpty(); }
    // "" or why the regular expression is not valid, in Italian.
    const QString& Errore() const { return errore_; }

    // The matches of one row, in column order (appended to trovate).
    void InRiga(const FTerminaleRiga& riga, int assoluta, std::vector<FTrovata>& trovate) const;
    // A search that takes longer (an expression that backtracks without end) stops there.
    static constexpr int LimiteMs = 2000;
    // Every match of the absolute rows [da, a), in order; interrotta, when given, tells whether the search
    // stopped at LimiteMs with the rows after left unsearched. The caller holds t's Blocco.
    std::vector<FTrovata> Cerca(const FTerminale& t, int da = 0, int a = -1, bool* interrotta = nullptr) const;

private:
    bool InByte(const unsigned char* byte, int n, int assoluta, std::vector<FTrovata>& trovate) const;
    void InTesto(const FTerminaleRiga& riga, const std::uint32_t* teste, bool perByte, const QString& testo,
                 int assoluta, std::vector<FTrovata>& trovate) const;

    QString testo_;
    bool maiuscole_ = false;
    bool regex_ = false;
    QString errore_;
    QRegularExpression espressione_;
    // The text as bytes when every character is below 256 (folded to lower case when the case is ignored
    // and the text is ASCII), for the rows kept as bytes; empty when those rows go through their text.
    std::string byte_;
    bool byteMinuscoli_ = false;
};

} // namespace FONDA::RENDER
