#include "terminal/hex/Esadecimale.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace FONDA::RENDER {

namespace {

constexpr QByteArrayView Reset("\x1B[0m");
constexpr QByteArrayView Grigio("\x1B[37m");

// Each byte's three characters in the hexadecimal column ("0A ", and a fourth to make one store of it),
// its UTF-8 form in the text layout (up to three bytes, and how many), and its character in the ASCII column.
struct Tabelle {
    std::array<std::array<char, 4>, 256> Esa{};
    std::array<std::array<char, 4>, 256> Visibile{};
    std::array<std::uint8_t, 256> Lunghezza{};
    std::array<char, 256> Ascii{};
};

constexpr Tabelle Costruisci()
{
    constexpr char cifre[] = "0123456789ABCDEF";
    Tabelle t;
    for (int b = 0; b < 256; ++b) {
        t.Esa[b] = {cifre[b >> 4], cifre[b & 0x0F], ' ', ' '};
        const bool stampabile = b >= 0x20 && b <= 0x7E;
        t.Ascii[b] = stampabile ? char(b) : '.';
        switch (b) {
        case 0x09: t.Visibile[b] = {'\xE2', '\x86', '\x92', 0}; break; // U+2192
        case 0x0A: t.Visibile[b] = {'\xE2', '\x86', '\x93', 0}; break; // U+2193
        case 0x0D: t.Visibile[b] = {'\xE2', '\x86', '\xB5', 0}; break; // U+21B5
        case 0x1B: t.Visibile[b] = {'\xC2', '\xA4', 0, 0}; break;       // U+00A4
        default:
            t.Visibile[b] = stampabile ? std::array<char, 4>{char(b), 0, 0, 0}
                                       : std::array<char, 4>{'\xC2', '\xB7', 0, 0}; // U+00B7
        }
        t.Lunghezza[b] = b == 0x09 || b == 0x0A || b == 0x0D ? 3 : stampabile ? 1 : 2;
    }
    return t;
}

constexpr Tabelle Tavole = Costruisci();

// A raw cursor into space already reserved in the output.
struct Penna {
    char* p;
    void Scrivi(QByteArrayView testo)
    {
        if (testo.isEmpty())
            return;
        std::memcpy(p, testo.data(), size_t(testo.size()));
        p += testo.size();
    }
    void Scrivi(char c) { *p++ = c; }
    // A constant piece: a copy of known size, no call.
    template <std::size_t N>
    void Fisso(const char (&testo)[N])
    {
        std::memcpy(p, testo, N - 1);
        p += N - 1;
    }
    void Spazi(qsizetype n)
    {
        std::memset(p, ' ', size_t(n));
        p += n;
    }
};

// UTF-16 units of a UTF-8 text, as QString counts them when padding the label.
qsizetype Unita(QByteArrayView utf8)
{
    qsizetype n = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        n += (b & 0xC0) != 0x80 ? 1 : 0;
        n += b >= 0xF0 ? 1 : 0;
    }
    return n;
}

// "+13ms" right-aligned in 8 characters; blocks 10 s apart or more show 9999. Rounded half away from
// zero, as the platform's number formatting does. Written into a fixed buffer: formatting a chunk
// allocates nothing but its text.
struct Delta {
    char Testo[40];
    qsizetype Lunghezza = 0;

    Delta(bool conDelta, double deltaMs)
    {
        if (!conDelta)
            return;
        char cifre[32];
        qsizetype n = 0;
        if (!(deltaMs < 10000.0)) {
            std::memcpy(cifre, "9999", 4);
            n = 4;
        } else if (deltaMs >= 0.0) {
            auto v = static_cast<long long>(std::round(deltaMs));
            char rovescio[20];
            qsizetype k = 0;
            do {
                rovescio[k++] = char('0' + v % 10);
                v /= 10;
            } while (v > 0);
            while (k > 0)
                cifre[n++] = rovescio[--k];
        } else {
            const QByteArray e = QString::number(deltaMs, 'f', 0).toLatin1().left(30);
            std::memcpy(cifre, e.constData(), size_t(e.size()));
            n = e.size();
        }
        const qsizetype pieno = n + 3;
        const qsizetype spazi = std::max<qsizetype>(0, 8 - pieno);
        std::memset(Testo, ' ', size_t(spazi));
        char* p = Testo + spazi;
        *p++ = '+';
        std::memcpy(p, cifre, size_t(n));
        p += n;
        *p++ = 'm';
        *p++ = 's';
        Lunghezza = p - Testo;
    }
    bool Vuoto() const { return Lunghezza == 0; }
    QByteArrayView Vista() const { return QByteArrayView(Testo, Lunghezza); }
};

// The first line's header, written where it goes; the width of the blank indent under it on the other lines.
struct Intestazione {
    char Ora[12];
    Delta Tempo;
    QByteArrayView Etichetta;
    qsizetype Pad = 0; // spaces after the label
    QByteArrayView Colore;
    qsizetype Rientro = 0;

    Intestazione(const QTime& ora, bool conDelta, double deltaMs, QByteArrayView etichetta, QByteArrayView colore)
        : Tempo(conDelta, deltaMs), Etichetta(etichetta), Colore(colore)
    {
        // An invalid time would shorten the header and break the alignment of the following lines.
        const QTime t = ora.isValid() ? ora : QTime::currentTime();
        const int parti[] = {t.hour(), t.minute(), t.second()};
        char* p = Ora;
        for (int i = 0; i < 3; ++i) {
            *p++ = char('0' + parti[i] / 10);
            *p++ = char('0' + parti[i] % 10);
            *p++ = i < 2 ? ':' : '.';
        }
        const int ms = t.msec();
        *p++ = char('0' + ms / 100);
        *p++ = char('0' + ms / 10 % 10);
        *p++ = char('0' + ms % 10);

        Rientro = 12 + 1;
        if (!Tempo.Vuoto())
            Rientro += Tempo.Lunghezza + 1;
        if (!Etichetta.isEmpty()) {
            Pad = std::max<qsizetype>(0, 4 - Unita(Etichetta));
            Rientro += 5;
        }
    }

    qsizetype Lunghezza() const
    {
        qsizetype n = Grigio.size() + 12 + Reset.size() + 1;
        if (!Tempo.Vuoto())
            n += 1 + Tempo.Lunghezza;
        if (!Etichetta.isEmpty())
            n += Colore.size() + Etichetta.size() + Pad + Reset.size() + 1;
        return n;
    }

    void Scrivi(Penna& penna) const
    {
        penna.Scrivi(Grigio);
        penna.Scrivi(QByteArrayView(Ora, 12));
        if (!Tempo.Vuoto()) {
            penna.Scrivi(' ');
            penna.Scrivi(Tempo.Vista());
        }
        penna.Scrivi(Reset);
        penna.Scrivi(' ');
        if (!Etichetta.isEmpty()) {
            penna.Scrivi(Colore);
            penna.Scrivi(Etichetta);
            penna.Spazi(Pad);
            penna.Scrivi(Reset);
            penna.Scrivi(' ');
        }
    }
};

qsizetype Conta(const char* dati, qsizetype numero)
{
    return dati ? std::max<qsizetype>(numero, 0) : 0;
}

// The start of every line after the first: the blank indent and the colour, copied in one go.
class InizioRiga {
public:
    InizioRiga(qsizetype larghezza, QByteArrayView colore) : larghezza_(larghezza), colore_(colore)
    {
        if (larghezza + colore.size() <= qsizetype(sizeof pronto_)) {
            std::memset(pronto_, ' ', size_t(larghezza));
            if (!colore.isEmpty())
                std::memcpy(pronto_ + larghezza, colore.data(), size_t(colore.size()));
            lunghezza_ = larghezza + colore.size();
        }
    }
    void Scrivi(Penna& penna) const
    {
        if (lunghezza_ >= 0) {
            penna.Scrivi(QByteArrayView(pronto_, lunghezza_));
            return;
        }
        penna.Spazi(larghezza_);
        penna.Scrivi(colore_);
    }

private:
    char pronto_[96];
    qsizetype lunghezza_ = -1;
    qsizetype larghezza_;
    QByteArrayView colore_;
};

// Reserves room for at most `massimo` more bytes and hands out a pen at the end of the text; Chiudi
// cuts the text to what was written.
struct Spazio {
    QByteArray& uscita;
    qsizetype prima;
    Spazio(QByteArray& u, qsizetype massimo) : uscita(u), prima(u.size()) { uscita.resize(prima + massimo); }
    Penna Inizio() { return Penna{uscita.data() + prima}; }
    void Chiudi(const Penna& penna) { uscita.truncate(penna.p - uscita.constData()); }
};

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
    QByteArray testo;
    RigheUtf8(testo, dati, numero, etichetta.toUtf8(), colore.toUtf8(), conDelta, deltaMs, perRiga, ora);
    return QString::fromUtf8(testo);
}

QString Esadecimale::Testo(const char* dati, qsizetype numero, const QString& colore, bool conDelta,
                           double deltaMs, int perRiga, const QTime& ora)
{
    QByteArray testo;
    TestoUtf8(testo, dati, numero, colore.toUtf8(), conDelta, deltaMs, perRiga, ora);
    return QString::fromUtf8(testo);
}

void Esadecimale::RigheUtf8(QByteArray& uscita, const char* dati, qsizetype numero, QByteArrayView etichetta,
                            QByteArrayView colore, bool conDelta, double deltaMs, int perRiga, const QTime& ora)
{
    const Intestazione h(ora, conDelta, deltaMs, etichetta, colore);
    numero = Conta(dati, numero);
    perRiga = std::max(perRiga, 1);
    const qsizetype righe = (numero + perRiga - 1) / perRiga;
    const qsizetype testa = std::max(h.Lunghezza(), h.Rientro);
    const qsizetype riga = testa + colore.size() + qsizetype(perRiga) * 4 + 2 * Reset.size() + Grigio.size() + 3;
    Spazio spazio(uscita, h.Lunghezza() + 2 + righe * riga);
    Penna penna = spazio.Inizio();
    if (numero == 0) {
        h.Scrivi(penna);
        penna.Scrivi("\r\n");
        spazio.Chiudi(penna);
        return;
    }

    const auto* byte = reinterpret_cast<const unsigned char*>(dati);
    const InizioRiga rientro(h.Rientro, colore);
    for (qsizetype inizio = 0; inizio < numero; inizio += perRiga) {
        const qsizetype fine = std::min<qsizetype>(inizio + perRiga, numero);
        if (inizio == 0) {
            h.Scrivi(penna);
            penna.Scrivi(colore);
        } else {
            rientro.Scrivi(penna);
        }
        // Four bytes stored for each three written: the fourth is overwritten by what follows.
        for (qsizetype i = inizio; i < fine; ++i) {
            std::memcpy(penna.p, Tavole.Esa[byte[i]].data(), 4);
            penna.p += 3;
        }
        // Blanks past the end of the data, so the ASCII column lines up on the last line.
        penna.Spazi(3 * (inizio + perRiga - fine));
        penna.Fisso("\x1B[0m \x1B[37m");
        for (qsizetype i = inizio; i < fine; ++i)
            penna.Scrivi(Tavole.Ascii[byte[i]]);
        penna.Fisso("\x1B[0m\r\n");
    }
    spazio.Chiudi(penna);
}

void Esadecimale::TestoUtf8(QByteArray& uscita, const char* dati, qsizetype numero, QByteArrayView colore,
                            bool conDelta, double deltaMs, int perRiga, const QTime& ora)
{
    const Intestazione h(ora, conDelta, deltaMs, {}, colore);
    numero = Conta(dati, numero);
    perRiga = std::max(perRiga, 1);
    const qsizetype righe = (numero + perRiga - 1) / perRiga;
    const qsizetype testa = std::max(h.Lunghezza(), h.Rientro);
    Spazio spazio(uscita, h.Lunghezza() + 2 + righe * (testa + colore.size() + Reset.size() + 2) + numero * 3);
    Penna penna = spazio.Inizio();
    if (numero == 0) {
        h.Scrivi(penna);
        penna.Scrivi("\r\n");
        spazio.Chiudi(penna);
        return;
    }

    const auto* byte = reinterpret_cast<const unsigned char*>(dati);
    const InizioRiga rientro(h.Rientro, colore);
    for (qsizetype inizio = 0; inizio < numero; inizio += perRiga) {
        const qsizetype fine = std::min<qsizetype>(inizio + perRiga, numero);
        if (inizio == 0) {
            h.Scrivi(penna);
            penna.Scrivi(colore);
        } else {
            rientro.Scrivi(penna);
        }
        // Four bytes stored for each symbol of one to three: the rest is overwritten by what follows.
        for (qsizetype i = inizio; i < fine; ++i) {
            std::memcpy(penna.p, Tavole.Visibile[byte[i]].data(), 4);
            penna.p += Tavole.Lunghezza[byte[i]];
        }
        penna.Fisso("\x1B[0m\r\n");
    }
    spazio.Chiudi(penna);
}

std::optional<QByteArray> Esadecimale::Leggi(const QString& testo, QString& errore)
{
    QString cifre = testo;
    cifre.remove(QRegularExpression(QStringLiteral("\\s")));
    for (const QChar c : cifre) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'))) {
            errore = QStringLiteral("\u00ab") + QString(c)
                     + QStringLiteral("\u00bb non e' una cifra esadecimale: solo 0-9 e A-F, due per byte");
            return std::nullopt;
        }
    }
    if (cifre.isEmpty()) {
        errore = QStringLiteral("nessun byte da mandare: scrivi coppie di cifre esadecimali, come \"01 03 0A\"");
        return std::nullopt;
    }
    if (cifre.size() % 2 != 0) {
        errore = QStringLiteral("%1 cifre, un numero dispari: ogni byte vuole due cifre esadecimali").arg(cifre.size());
        return std::nullopt;
    }
    errore.clear();
    return QByteArray::fromHex(cifre.toLatin1());
}

} // namespace FONDA::RENDER
