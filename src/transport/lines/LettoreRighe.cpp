#include "transport/lines/LettoreRighe.h"

#include "fonda/text/Utf8.h"

namespace Nivara {

LettoreRighe::LettoreRighe(IParlatore* parlatore) : parlatore_(parlatore)
{
    riga_.reserve(MassimoRiga);
}

void LettoreRighe::Aggiungi(const char* dati, int numero)
{
    if (!parlatore_ || !dati || numero < 1 || !parlatore_->LeggiRighe())
        return;
    std::lock_guard<std::mutex> guardia(lock_);
    // A character split between two chunks waits for its other bytes; the whole part is decoded in one
    // call, so a bad sequence split between chunks reads as it would in one.
    QString testo;
    if (resto_.isEmpty()) {
        const qsizetype interi = FONDA::RENDER::Utf8Interi(dati, numero);
        testo = QString::fromUtf8(dati, interi);
        resto_.append(dati + interi, numero - interi);
    } else {
        resto_.append(dati, numero);
        const qsizetype interi = FONDA::RENDER::Utf8Interi(resto_.constData(), resto_.size());
        testo = QString::fromUtf8(resto_.constData(), interi);
        resto_.remove(0, interi);
    }
    for (qsizetype i = 0; i < testo.size(); ++i) {
        const QChar c = testo[i];
        if (c == u'\r' || c == u'\n') {
            if (!riga_.isEmpty()) {
                parlatore_->Parla(riga_);
                riga_.clear();
                riga_.reserve(MassimoRiga);
            }
            continue;
        }
        // A surrogate pair goes in whole or not at all.
        const bool coppia = c.isHighSurrogate() && i + 1 < testo.size() && testo[i + 1].isLowSurrogate();
        const qsizetype lunghezza = coppia ? 2 : 1;
        if (riga_.size() + lunghezza <= MassimoRiga)
            riga_.append(testo.constData() + i, lunghezza);
        i += lunghezza - 1;
    }
}

} // namespace Nivara
