#include "transport/lines/LettoreRighe.h"

#include <QByteArrayView>

namespace Nivara {

LettoreRighe::LettoreRighe(IParlatore* parlatore)
    : parlatore_(parlatore), decodifica_(QStringDecoder::Utf8)
{
    riga_.reserve(MassimoRiga);
}

void LettoreRighe::Aggiungi(const char* dati, int numero)
{
    if (!parlatore_ || !dati || numero < 1 || !parlatore_->LeggiRighe())
        return;
    std::lock_guard<std::mutex> guardia(lock_);
    // The decoder keeps a character split between two chunks for the next call.
    const QString testo = decodifica_.decode(QByteArrayView(dati, numero));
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
