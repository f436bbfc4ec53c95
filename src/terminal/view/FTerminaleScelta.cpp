/*
 * Works out which model rows and cells a selection covers and turns them into text. Rows are
 * addressed by one absolute index running through scrollback and screen, and RigaAssoluta is the
 * single place that maps it to a row. Testo orders the two ends with Ordina before walking the
 * rows, while Parola widens a single cell to a word by asking DiParola about its neighbours.
 */
#include "terminal/view/FTerminaleScelta.h"

#include <algorithm>
#include <string_view>

namespace FONDA::RENDER {

const FTerminaleRiga& FTerminaleScelta::RigaAssoluta(const FTerminale& t, int assoluta)
{
    // An index out of range is pulled to the nearest end: below 0 to the oldest scrollback row,
    // past the end to the last screen row. The result refers to the model's own row and is not a
    // copy.
    const int storico = t.RigheStorico();
    if (assoluta < storico)
        return *t.RigaStorico(std::max(assoluta, 0));
    return t.Schermo().Riga(std::min(assoluta - storico, t.Righe() - 1));
}

std::pair<FTerminaleScelta::FPunto, FTerminaleScelta::FPunto> FTerminaleScelta::Ordina(const FPunto& da,
                                                                                     const FPunto& a)
{
    if (da.Riga < a.Riga || (da.Riga == a.Riga && a.Colonna >= da.Colonna))
        return {da, a};
    return {a, da};
}

QString FTerminaleScelta::Testo(const FTerminale& t, const FPunto& da, const FPunto& a)
{
    if (da.Riga < 0)
        return QString();
    const auto [inizio, fine] = Ordina(da, a);
    const int ultima = std::min(fine.Riga, t.RigheStorico() + t.Righe() - 1);
    QString testo;
    for (int i = std::max(inizio.Riga, 0); i <= ultima; ++i) {
        const FTerminaleRiga& riga = RigaAssoluta(t, i);
        const int primo = i == inizio.Riga ? inizio.Colonna : 0;
        const int finale = std::min(i == fine.Riga ? fine.Colonna : riga.Lunghezza() - 1, riga.Lunghezza() - 1);
        QString pezzo;
        for (int c = std::max(primo, 0); c <= finale; ++c) {
            // A cell of width 0 adds nothing to the text, whereas an empty cell that has a width
            // counts as a space.
            if (riga.Larghezza(c) == 0)
                continue;
            const QString carattere = riga.Carattere(c);
            if (carattere.isEmpty())
                pezzo += QLatin1Char(' ');
            else
                pezzo += carattere;
        }
        if (riga.Continua && i != fine.Riga) {
            testo += pezzo;
            continue;
        }
        // The last selected row is trimmed here too, even when it is marked Continua, but gets no
        // line feed.
        qsizetype n = pezzo.size();
        while (n > 0 && pezzo.at(n - 1) == QLatin1Char(' '))
            --n;
        testo += QStringView(pezzo).left(n);
        if (i != fine.Riga)
            testo += QLatin1Char('\n');
    }
    return testo;
}

std::pair<int, int> FTerminaleScelta::Parola(const FTerminale& t, int assoluta, int colonna)
{
    const FTerminaleRiga& riga = RigaAssoluta(t, assoluta);
    int inizio = colonna;
    // The column may lie beyond the end of a short row, hence the length test on the way left as
    // well. In "ls a/b.txt", column 5 gives {3, 9}.
    while (inizio > 0 && inizio - 1 < riga.Lunghezza() && DiParola(riga.Carattere(inizio - 1)))
        --inizio;
    int fine = colonna;
    while (fine + 1 < riga.Lunghezza() && DiParola(riga.Carattere(fine + 1)))
        ++fine;
    return {inizio, fine};
}

bool FTerminaleScelta::DiParola(const QString& carattere)
{
    if (carattere.isEmpty())
        return false;
    char32_t cp = carattere.at(0).unicode();
    if (carattere.size() > 1 && carattere.at(0).isHighSurrogate() && carattere.at(1).isLowSurrogate())
        cp = QChar::surrogateToUcs4(carattere.at(0), carattere.at(1));
    switch (QChar::category(cp)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
        return true;
    default:
        break;
    }
    // The range test has to come before the cast: U+012D cut down to one byte would be 0x2D, the
    // hyphen, and pass as part of a word.
    return cp < 128 && std::string_view("_-./~:").find(static_cast<char>(cp)) != std::string_view::npos;
}

} // namespace FONDA::RENDER
