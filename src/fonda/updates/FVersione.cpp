/*
 * Reads version texts into FVersione and orders them. Prova cuts off the prefix, the build part
 * and the label before reading the numbers; CompareTo weighs the numbers first and turns to the
 * labels only when these are equal. Label pieces stay text, so their digits may be of any length.
 */
#include "fonda/updates/FVersione.h"

#include <QStringList>

#include <limits>

namespace FONDA {

namespace {

// Accepts only ASCII digits, and an empty piece is not a number.
bool SoloCifre(QStringView testo)
{
    if (testo.isEmpty())
        return false;
    for (const QChar c : testo) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// A piece of decimal digits within 32 bits; no sign, no spaces.
bool Numero(QStringView testo, std::int32_t& valore)
{
    if (!SoloCifre(testo))
        return false;
    std::int64_t n = 0;
    for (const QChar c : testo) {
        n = n * 10 + (c.unicode() - u'0');
        // Tested after each digit, so the 64-bit n cannot overflow however long the text is;
        // 2147483647 passes and 2147483648 does not.
        if (n > std::numeric_limits<std::int32_t>::max())
            return false;
    }
    valore = static_cast<std::int32_t>(n);
    return true;
}

// Digits of any length compared as numbers, without converting them.
int ConfrontaCifre(QStringView a, QStringView b)
{
    // Leading zeros go but one digit stays: "007" becomes "7" and "000" becomes "0". After that
    // the longer text is the larger number, and equal lengths compare digit by digit.
    while (a.size() > 1 && a.front() == u'0')
        a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0')
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b, Qt::CaseSensitive);
}

int Segno(int n)
{
    return (n > 0) - (n < 0);
}

// Compares piece by piece: numbers by value, a number below a word, words by character code. So
// "rc.2" < "rc.10" < "rc.x".
int ConfrontaEtichette(const QString& a, const QString& b)
{
    const QStringList pezziA = a.split(u'.');
    const QStringList pezziB = b.split(u'.');
    const qsizetype comuni = std::min(pezziA.size(), pezziB.size());
    for (qsizetype i = 0; i < comuni; ++i) {
        const QString& pa = pezziA[i];
        const QString& pb = pezziB[i];
        const bool numA = SoloCifre(pa);
        const bool numB = SoloCifre(pb);
        int c;
        if (numA && numB)
            c = ConfrontaCifre(pa, pb);
        else if (numA != numB)
            c = numA ? -1 : 1;
        else
            c = Segno(QString::compare(pa, pb, Qt::CaseSensitive));
        if (c != 0)
            return c;
    }
    // With all shared pieces equal, the label with more pieces is newer: "rc" < "rc.1".
    return Segno(static_cast<int>(pezziA.size() - pezziB.size()));
}

} // namespace

bool FVersione::Prova(const QString& testo, FVersione& versione)
{
    QString t = testo.trimmed();
    if (t.isEmpty())
        return false;
    if (t.front() == u'v' || t.front() == u'V')
        t.remove(0, 1);
    // The build part goes before the "-" is looked for, so "1.0.0+a-b" has no label.
    const qsizetype piu = t.indexOf(u'+');
    if (piu >= 0)
        t.truncate(piu);

    FVersione letta;
    QString numeri = t;
    const qsizetype trattino = t.indexOf(u'-');
    if (trattino >= 0) {
        letta.Etichetta = t.mid(trattino + 1);
        numeri = t.left(trattino);
    }
    // Empty parts are kept so that "1..2" fails in Numero. Missing numbers stay 0: "1.4" reads as
    // 1.4.0.
    const QStringList pezzi = numeri.split(u'.', Qt::KeepEmptyParts);
    if (pezzi.size() > 3)
        return false;
    std::int32_t* campi[] = {&letta.Maggiore, &letta.Minore, &letta.Correzione};
    for (qsizetype i = 0; i < pezzi.size(); ++i) {
        if (!Numero(pezzi[i], *campi[i]))
            return false;
    }
    versione = letta;
    return true;
}

int FVersione::CompareTo(const FVersione& altra) const
{
    if (Maggiore != altra.Maggiore)
        return Maggiore < altra.Maggiore ? -1 : 1;
    if (Minore != altra.Minore)
        return Minore < altra.Minore ? -1 : 1;
    if (Correzione != altra.Correzione)
        return Correzione < altra.Correzione ? -1 : 1;
    // With equal numbers, the version without a label is the newer one.
    if (Etichetta.isEmpty() || altra.Etichetta.isEmpty())
        return Etichetta.isEmpty() ? (altra.Etichetta.isEmpty() ? 0 : 1) : -1;
    return ConfrontaEtichette(Etichetta, altra.Etichetta);
}

QString FVersione::ToString() const
{
    QString testo = QString::number(Maggiore) + u'.' + QString::number(Minore) + u'.' + QString::number(Correzione);
    if (!Etichetta.isEmpty())
        testo += u'-' + Etichetta;
    return testo;
}

} // namespace FONDA
