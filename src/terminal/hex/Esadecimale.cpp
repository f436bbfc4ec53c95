#include "terminal/hex/Esadecimale.h"

#include <algorithm>

namespace FONDA::RENDER {

namespace {

const QString Reset = QStringLiteral("\x1B[0m");
const QString Grigio = QStringLiteral("\x1B[37m");
const QString FineRiga = QStringLiteral("\r\n");

// "+13ms" right-aligned in 8 characters; blocks 10 s apart or more show 9999.
QString TestoDelta(bool conDelta, double deltaMs)
{
    if (!conDelta)
        return {};
    const QString e = deltaMs < 10000.0 ? QString::number(deltaMs, 'f', 0) : QStringLiteral("9999");
    return (QLatin1Char('+') + e + QLatin1String("ms")).rightJustified(8, QLatin1Char(' '));
}

struct Intestazione {
    QString Prima;   // header of the first line
    QString Rientro; // blanks under the header on the other lines
};

Intestazione Componi(const QTime& ora, bool conDelta, double deltaMs, const QString* etichetta,
                     const QString& colore)
{
    const QString delta = TestoDelta(conDelta, deltaMs);
    Intestazione h;
    // An invalid time would shorten the header and break the alignment of the following lines.
    const QTime t = ora.isValid() ? ora : QTime::currentTime();
    h.Prima = Grigio + t.toString(QStringLiteral("HH:mm:ss.zzz"));
    int larghezza = 12;
    if (!delta.isEmpty()) {
        h.Prima += QLatin1Char(' ') + delta;
        larghezza += int(delta.size()) + 1;
    }
    h.Prima += Reset + QLatin1Char(' ');
    if (etichetta && !etichetta->isEmpty()) {
        h.Prima += colore + etichetta->leftJustified(4, QLatin1Char(' ')) + Reset + QLatin1Char(' ');
        larghezza += 5;
    }
    h.Rientro = QString(larghezza + 1, QLatin1Char(' '));
    return h;
}

qsizetype Conta(const char* dati, qsizetype numero)
{
    return dati ? std::max<qsizetype>(numero, 0) : 0;
}

QChar Visibile(unsigned char b)
{
    switch (b) {
    case 0x09: return QChar(0x2192);
    case 0x0A: return QChar(0x2193);
    case 0x0D: return QChar(0x21B5);
    case 0x1B: return QChar(0x00A4);
    default: return b >= 0x20 && b <= 0x7E ? QChar(b) : QChar(0x00B7);
    }
}

} // namespace

int Esadecimale::PerRiga(int colonne, bool esadecimale)
{
    const int n = esadecimale ? (colonne - 24) / 4 : colonne - 23;
    return std::clamp(n, 4, 40);
}

QString Esadecimale::Righe(const char* dati, qsizetype numero, const QString& etichetta, const QString& colore,
                           bool conDelta, double deltaMs, int perRiga)
{
    return Righe(dati, numero, etichetta, colore, conDelta, deltaMs, perRiga, QTime::currentTime());
}

QString Esadecimale::Testo(const char* dati, qsizetype numero, const QString& colore, bool conDelta,
                           double deltaMs, int perRiga)
{
    return Testo(dati, numero, colore, conDelta, deltaMs, perRiga, QTime::currentTime());
}

QString Esadecimale::Righe(const char* dati, qsizetype numero, const QString& etichetta, const QString& colore,
                           bool conDelta, double deltaMs, int perRiga, const QTime& ora)
{
    static const char cifre[] = "0123456789ABCDEF";
    const Intestazione h = Componi(ora, conDelta, deltaMs, &etichetta, colore);
    numero = Conta(dati, numero);
    if (numero == 0)
        return h.Prima + FineRiga;
    perRiga = std::max(perRiga, 1);

    QString r;
    r.reserve((numero / perRiga + 1) * (h.Rientro.size() + colore.size() + qsizetype(perRiga) * 4 + 24));
    for (qsizetype inizio = 0; inizio < numero; inizio += perRiga) {
        const qsizetype fine = std::min<qsizetype>(inizio + perRiga, numero);
        r += inizio == 0 ? h.Prima : h.Rientro;
        r += colore;
        for (qsizetype i = inizio; i < inizio + perRiga; ++i) {
            if (i < fine) {
                const auto b = static_cast<unsigned char>(dati[i]);
                r += QLatin1Char(cifre[b >> 4]);
                r += QLatin1Char(cifre[b & 0x0F]);
                r += QLatin1Char(' ');
            } else {
                r += QLatin1String("   ");
            }
        }
        r += Reset + QLatin1Char(' ') + Grigio;
        for (qsizetype i = inizio; i < fine; ++i) {
            const auto b = static_cast<unsigned char>(dati[i]);
            r += b >= 0x20 && b <= 0x7E ? QLatin1Char(char(b)) : QLatin1Char('.');
        }
        r += Reset + FineRiga;
    }
    return r;
}

QString Esadecimale::Testo(const char* dati, qsizetype numero, const QString& colore, bool conDelta,
                           double deltaMs, int perRiga, const QTime& ora)
{
    const Intestazione h = Componi(ora, conDelta, deltaMs, nullptr, colore);
    numero = Conta(dati, numero);
    if (numero == 0)
        return h.Prima + FineRiga;
    perRiga = std::max(perRiga, 1);

    QString r;
    r.reserve((numero / perRiga + 1) * (h.Rientro.size() + colore.size() + 8) + numero);
    for (qsizetype inizio = 0; inizio < numero; inizio += perRiga) {
        const qsizetype fine = std::min<qsizetype>(inizio + perRiga, numero);
        r += inizio == 0 ? h.Prima : h.Rientro;
        r += colore;
        for (qsizetype i = inizio; i < fine; ++i)
            r += Visibile(static_cast<unsigned char>(dati[i]));
        r += Reset + FineRiga;
    }
    return r;
}

} // namespace FONDA::RENDER
