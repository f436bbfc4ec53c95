#include "terminal/view/FTerminaleIndirizzi.h"

#include "terminal/view/FTerminaleScelta.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

#include <vector>

namespace FONDA::RENDER {

namespace {

// How many of the closing bracket the text holds against its opening one.
bool Sbilanciata(const QString& s, QChar apre, QChar chiude)
{
    return s.count(chiude) > s.count(apre);
}

// The length of an address without the punctuation that closes the sentence around it.
int SenzaCoda(const QString& indirizzo)
{
    int n = static_cast<int>(indirizzo.size());
    while (n > 0) {
        const QChar c = indirizzo.at(n - 1);
        const QString finora = indirizzo.left(n);
        if (QStringLiteral(".,;:!?'\"").contains(c) || (c == u')' && Sbilanciata(finora, u'(', u')')) ||
            (c == u']' && Sbilanciata(finora, u'[', u']')) || (c == u'}' && Sbilanciata(finora, u'{', u'}')) ||
            c == u'>')
            --n;
        else
            break;
    }
    return n;
}

} // namespace

QList<FTerminaleIndirizzi::FTrovato> FTerminaleIndirizzi::Trova(const QString& testo)
{
    static const QRegularExpression web(QStringLiteral("(?:https?|ftp|file)://[^\\s<>\"'`]+"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression posta(
        QStringLiteral("(?<![\\w.%+-])(?:mailto:)?[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,}"
                       "(?![\\w-])"));
    QList<FTrovato> trovati;
    for (auto it = web.globalMatch(testo); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString indirizzo = m.captured(0);
        const int n = SenzaCoda(indirizzo);
        const int schema = static_cast<int>(indirizzo.indexOf(QStringLiteral("://"))) + 3;
        if (n <= schema)
            continue; // a scheme with nothing after it
        trovati.append({static_cast<int>(m.capturedStart(0)), n, indirizzo.left(n)});
    }
    for (auto it = posta.globalMatch(testo); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int inizio = static_cast<int>(m.capturedStart(0));
        const int fine = static_cast<int>(m.capturedEnd(0));
        bool dentro = false; // user@host inside a web address is part of it
        for (const FTrovato& w : std::as_const(trovati))
            dentro = dentro || (inizio < w.Inizio + w.Lunghezza && fine > w.Inizio);
        if (dentro)
            continue;
        QString indirizzo = m.captured(0);
        if (!indirizzo.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
            indirizzo.prepend(QStringLiteral("mailto:"));
        trovati.append({inizio, fine - inizio, indirizzo});
    }
    std::sort(trovati.begin(), trovati.end(),
              [](const FTrovato& a, const FTrovato& b) { return a.Inizio < b.Inizio; });
    return trovati;
}

std::optional<FTerminaleIndirizzi::FIndirizzo> FTerminaleIndirizzi::Sotto(const FTerminale& t, int assoluta,
                                                                         int colonna)
{
    if (assoluta < 0 || assoluta >= t.RigheStorico() + t.Righe())
        return std::nullopt;
    const FTerminaleRiga& riga = FTerminaleScelta::RigaAssoluta(t, assoluta);
    const int n = riga.Lunghezza();
    if (colonna < 0 || colonna >= n)
        return std::nullopt;
    // A right half belongs to the character before it.
    if (riga.Larghezza(colonna) == 0 && colonna > 0)
        --colonna;
    const auto testo = [&riga](int da, int a) {
        QString s;
        for (int i = da; i <= a; ++i)
            if (riga.Larghezza(i) != 0) {
                const QString c = riga.Carattere(i);
                s += c.isEmpty() ? QStringLiteral(" ") : c;
            }
        return s;
    };

    if (const int id = riga.Stile(colonna).Collegamento; id != 0) {
        const QString destinazione = t.Collegamento(id);
        if (destinazione.isEmpty())
            return std::nullopt;
        int da = colonna, a = colonna;
        while (da > 0 && riga.Stile(da - 1).Collegamento == id)
            --da;
        while (a + 1 < n && riga.Stile(a + 1).Collegamento == id)
            ++a;
        return FIndirizzo{assoluta, da, a, destinazione, testo(da, a).trimmed(), true};
    }

    // The row's text, with the column each UTF-16 unit of it came from.
    QString riga16;
    std::vector<int> colonne;
    for (int i = 0; i < n; ++i) {
        if (riga.Larghezza(i) == 0)
            continue;
        const QString c = riga.Carattere(i);
        const QString s = c.isEmpty() ? QStringLiteral(" ") : c;
        riga16 += s;
        colonne.insert(colonne.end(), static_cast<std::size_t>(s.size()), i);
    }
    for (const FTrovato& f : Trova(riga16)) {
        const int da = colonne[static_cast<std::size_t>(f.Inizio)];
        const int a = colonne[static_cast<std::size_t>(f.Inizio + f.Lunghezza - 1)];
        if (colonna >= da && colonna <= a)
            return FIndirizzo{assoluta, da, a, f.Destinazione, riga16.mid(f.Inizio, f.Lunghezza), false};
    }
    return std::nullopt;
}

bool FTerminaleIndirizzi::Apribile(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString schema = url.scheme().toLower();
    return schema == QLatin1String("http") || schema == QLatin1String("https") || schema == QLatin1String("ftp") ||
           schema == QLatin1String("file") || schema == QLatin1String("mailto");
}

} // namespace FONDA::RENDER
