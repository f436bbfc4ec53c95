#pragma once

#include "terminal/model/FTerminale.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>
#include <string>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << '"' << b.toStdString() << "\" (" << b.toHex(' ').toStdString() << ')';
}

namespace Nivara::Test {

// Byte sequences written as in the terminal's documentation: ESC, CSI (ESC [), BEL, BS, HT,
// LF, CR, DEL, NUL, SP, CAN, SUB stand for their bytes; blanks are for reading only and
// stand for no byte; everything else stands for itself (C escapes such as \xC3 included).
QByteArray Seq(const std::string& notazione);

// A model with its answers, titles and bells recorded.
struct Terminale {
    explicit Terminale(int colonne = 80, int righe = 24, int storico = 100);

    // Feeds the bytes of the notation.
    Terminale& operator<<(const std::string& notazione);
    // Feeds raw bytes.
    Terminale& Bytes(const QByteArray& dati);

    QString Riga(int r) const { return t->TestoRiga(r); }
    QString Carattere(int r, int c) const { return t->Schermo().Riga(r).Carattere(c); }
    FONDA::RENDER::FTerminaleCella Cella(int r, int c) const { return t->Schermo().Riga(r).Cella(c); }
    // Every screen row's text, joined by '|'.
    QString Schermata() const;
    // Answers since the last call, joined and taken.
    QByteArray Risposte();

    std::unique_ptr<FONDA::RENDER::FTerminale> t;
    QList<QByteArray> risposte;
    QStringList titoli;
    int campanelli = 0;
};

// One row of a table: bytes fed to a fresh grid, the screen expected ('|' between rows,
// trailing blanks trimmed) and the cursor afterwards.
struct CasoSchermo {
    const char* nome;
    int colonne;
    int righe;
    std::string ingresso;
    const char* schermata;
    int riga;
    int colonna;
};
std::ostream& operator<<(std::ostream& os, const CasoSchermo& c);

// Feeds the case to a fresh model and returns "" when screen and cursor are as expected.
QString Verifica(const CasoSchermo& caso);

// Checks the invariants every operation must keep: cursor on the grid, wide characters
// whole, margins ordered, every row as wide as the grid, the scrollback within its bound.
// Returns "" when they hold, else a description.
QString Invarianti(const FONDA::RENDER::FTerminale& t);

} // namespace Nivara::Test
