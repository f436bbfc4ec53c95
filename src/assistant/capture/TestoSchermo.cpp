/*
 * Copies the terminal's rows, size and cursor in one go under its lock, then builds the text from
 * the copies after releasing it, so the model is not held up by the string work.
 */
#include "assistant/capture/TestoSchermo.h"

#include "terminal/model/FTerminale.h"

#include <QStringList>

#include <algorithm>
#include <mutex>

namespace Nivara {

namespace {

void SenzaSpaziInFondo(QString& riga)
{
    // A blank row shrinks to nothing but still gets its line feed, so row positions in the text
    // match the screen.
    qsizetype n = riga.size();
    while (n > 0 && riga.at(n - 1).isSpace())
        --n;
    riga.truncate(n);
}

} // namespace

QString TestoSchermo::Testo(const FONDA::RENDER::FTerminale& terminale, int righeStorico, int sessione)
{
    QStringList righe;
    int cursoreRiga = 0;
    int cursoreColonna = 0;
    int colonne = 0;
    int altezza = 0;
    {
        std::lock_guard lock(terminale.Blocco);
        const int storico = terminale.RigheStorico();
        // Negative requests become 0 and large ones stop at the history: with 120 rows, asking for
        // 50 starts at index 70, asking for 500 at index 0.
        const int quante = std::clamp(righeStorico, 0, storico);
        altezza = terminale.Righe();
        colonne = terminale.Colonne();
        righe.reserve(quante + altezza);
        for (int i = storico - quante; i < storico; ++i)
            righe.append(terminale.RigaStorico(i)->Testo());
        const auto& schermo = terminale.Schermo();
        for (int r = 0; r < schermo.Righe(); ++r)
            righe.append(schermo.Riga(r).Testo());
        cursoreRiga = terminale.CursoreRiga;
        cursoreColonna = terminale.CursoreColonna;
    }

    QString testo;
    for (QString& riga : righe) {
        SenzaSpaziInFondo(riga);
        testo += riga;
        testo += u'\n';
    }
    // Cursor row 0, column 4 in session 2 on an 80 by 24 screen ends the text with "[sessione 2;
    // cursore riga 1, colonna 5; 80x24]".
    testo += QStringLiteral("[sessione ") + QString::number(sessione) + QStringLiteral("; cursore riga ")
             + QString::number(cursoreRiga + 1) + QStringLiteral(", colonna ") + QString::number(cursoreColonna + 1)
             + QStringLiteral("; ") + QString::number(colonne) + u'x' + QString::number(altezza) + u']';
    return testo;
}

} // namespace Nivara
