#pragma once

#include "transport/lines/IParlatore.h"

#include <QByteArray>
#include <QString>

#include <mutex>

namespace Nivara {

// Turns received bytes into lines and speaks each one. A session owns one and
// feeds it every received chunk; the voice may come and go meanwhile.
class LettoreRighe {
public:
    // Longest line spoken, in UTF-16 units; the rest of a longer line is dropped.
    static constexpr int MassimoRiga = 2000;

    // parlatore may be null (no voice at all) and must outlive the reader.
    explicit LettoreRighe(IParlatore* parlatore);

    void Aggiungi(const char* dati, int numero);

private:
    IParlatore* const parlatore_;
    std::mutex lock_;
    QByteArray resto_; // the start of a character whose other bytes have not come yet
    QString riga_;
};

} // namespace Nivara
