#include "terminal/hex/Esadecimale.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTime>

#include <algorithm>
#include <ostream>

// Readable failures: escapes shown as \e, line ends as \r\n.
void PrintTo(const QString& s, std::ostream* os)
{
    // QString is a global type, so gtest finds this overload by argument-dependent lookup only
    // while it stays outside the namespaces below. The copy is needed because replace edits in
    // place.
    QString t = s;
    t.replace(QChar(0x1B), QStringLiteral("\\e")).replace(QChar('\r'), QStringLiteral("\\r"));
    t.replace(QChar('\n'), QStringLiteral("\\n"));
    *os << '"' << t.toStdString() << '"';
}

namespace FONDA::RENDER {
namespace {

const QTime Ora(12, 34, 56, 789);
const QString Ciano = QStringLiteral("\x1B[36m");

TEST(Esadecimale, PerRiga)
{
    struct Caso {
        int Colonne;
        bool Esa;
        int Atteso;
    };
    // The values fit (columns - 24) / 4 for hex and columns - 23 for symbols, both held between 4
    // and 40. For hex, 184 gives 160 / 4 = 40 and 183 gives 39; for symbols, 40 gives 17. Zero and
    // negative widths still yield 4.
    const Caso casi[] = {
        {80, true, 14}, {80, false, 40}, {30, true, 4}, {200, true, 40}, {0, true, 4}, {-50, false, 4},
        {40, false, 17}, {27, false, 4}, {63, false, 40}, {184, true, 40}, {183, true, 39},
    };
    for (const auto& c : casi)
        EXPECT_EQ(Esadecimale::PerRiga(c.Colonne, c.Esa), c.Atteso) << c.Colonne << " " << c.Esa;
}

TEST(Esadecimale, RigheUnaRigaPiena)
{
    const QByteArray dati("\x41\x42\x0D\x0A", 4);
    const QString atteso = QStringLiteral("\x1B[37m12:34:56.789\x1B[0m \x1B[36mRX  \x1B[0m "
                                          "\x1B[36m41 42 0D 0A \x1B[0m \x1B[37mAB..\x1B[0m\r\n");
    EXPECT_EQ(Esadecimale::Righe(dati.constData(), dati.size(), "RX", Ciano, false, 0, 4, Ora), atteso);
}

TEST(Esadecimale, RigheUltimaRigaAllineata)
{
    const QByteArray dati("\x41\x42\x0D\x0A", 4);
    // The second row is indented by 18: 12 for the time, a space, 4 for the padded label and
    // another space. Its two missing bytes become three blanks each, so the character column stays
    // aligned.
    const QString atteso = QStringLiteral("\x1B[37m12:34:56.789\x1B[0m \x1B[36mRX  \x1B[0m "
                                          "\x1B[36m41 42 0D \x1B[0m \x1B[37mAB.\x1B[0m\r\n")
                           + QString(18, ' ') + QStringLiteral("\x1B[36m0A       \x1B[0m \x1B[37m.\x1B[0m\r\n");
    EXPECT_EQ(Esadecimale::Righe(dati.constData(), dati.size(), "RX", Ciano, false, 0, 3, Ora), atteso);
}

TEST(Esadecimale, RigheSenzaEtichettaNeColoreConDelta)
{
    // The explicit length matters: the block starts with a zero byte, where a plain literal would
    // end. 7E is the last byte shown as itself; 7F becomes a dot.
    const QByteArray dati("\x00\xFF\x7E\x20\x7F", 5);
    // With no colour nothing is opened before the bytes, yet the reset is still written. The
    // indent is 12 for the time, 9 for the space and delta, and 1 more space: 22.
    const QString atteso = QStringLiteral("\x1B[37m12:34:56.789    +13ms\x1B[0m "
                                          "00 FF 7E 20 \x1B[0m \x1B[37m..~ \x1B[0m\r\n")
                           + QString(22, ' ') + QStringLiteral("7F          \x1B[0m \x1B[37m.\x1B[0m\r\n");
    EXPECT_EQ(Esadecimale::Righe(dati.constData(), dati.size(), "", "", true, 12.6, 4, Ora), atteso);
}

TEST(Esadecimale, Delta)
{
    struct Caso {
        double Ms;
        const char* Atteso;
    };
    // The delta is right-aligned in 8 characters and rounded to whole milliseconds, so 12.6 reads
    // +13ms. From 10000 upwards it stays at 9999.
    const Caso casi[] = {
        {12.6, "   +13ms"}, {25000, " +9999ms"}, {0, "    +0ms"}, {9999.4, " +9999ms"}, {10000, " +9999ms"},
    };
    for (const auto& c : casi) {
        const QString t = Esadecimale::Testo("x", 1, "", true, c.Ms, 4, Ora);
        EXPECT_EQ(t, QStringLiteral("\x1B[37m12:34:56.789 ") + c.Atteso + QStringLiteral("\x1B[0m x\x1B[0m\r\n"))
            << c.Ms;
    }
}

TEST(Esadecimale, BloccoVuoto)
{
    // An empty block still gives a row with time and label, but no data colour or character
    // column. The length decides this, not the pointer: the second call passes real text with
    // length 0.
    EXPECT_EQ(Esadecimale::Righe(nullptr, 0, "TX", "\x1B[33m", false, 0, 4, Ora),
              QStringLiteral("\x1B[37m12:34:56.789\x1B[0m \x1B[33mTX  \x1B[0m \r\n"));
    EXPECT_EQ(Esadecimale::Testo("abc", 0, Ciano, true, 5, 4, Ora),
              QStringLiteral("\x1B[37m12:34:56.789     +5ms\x1B[0m \r\n"));
}

TEST(Esadecimale, TestoSimboli)
{
    const QByteArray dati("\x48\x69\x0D\x0A\x1B\x00\x09\xFF", 8);
    // The symbol layout has no label, so the second row is indented by 12 + 1 = 13. CR, LF, ESC
    // and tab have signs of their own; 00 and FF share the middle dot.
    const QString atteso = QStringLiteral("\x1B[37m12:34:56.789\x1B[0m \x1B[36m") + QStringLiteral("Hi\u21B5\u2193")
                           + QStringLiteral("\x1B[0m\r\n") + QString(13, ' ') + QStringLiteral("\x1B[36m")
                           + QStringLiteral("\u00A4\u00B7\u2192\u00B7") + QStringLiteral("\x1B[0m\r\n");
    EXPECT_EQ(Esadecimale::Testo(dati.constData(), dati.size(), Ciano, false, 0, 4, Ora), atteso);
}

TEST(Esadecimale, Utf8MostratoPerByte)
{
    // No decoding: each byte of a multi-byte character is its own dot.
    const QByteArray dati = QString::fromUtf8("é").toUtf8();
    EXPECT_EQ(Esadecimale::Testo(dati.constData(), dati.size(), "", false, 0, 4, Ora),
              QStringLiteral("\x1B[37m12:34:56.789\x1B[0m \u00B7\u00B7\x1B[0m\r\n"));
    EXPECT_TRUE(Esadecimale::Righe(dati.constData(), dati.size(), "", "", false, 0, 4, Ora)
                    .contains(QStringLiteral("C3 A9       \x1B[0m \x1B[37m..\x1B[0m")));
}

// The layouts written the plain way, a character at a time, as the reference for the buffer writers.
QString Riferimento(const QByteArray& dati, const QString& etichetta, const QString& colore, bool esa, bool conDelta,
                    double deltaMs, int perRiga)
{
    QString delta;
    if (conDelta) {
        // Only values of 10000 or more take the fixed text. 9999.5 passes the test and rounds to
        // 10000, and "+10000ms" exactly fills the 8 characters.
        const QString e = deltaMs < 10000.0 ? QString::number(deltaMs, 'f', 0) : QStringLiteral("9999");
        delta = (QStringLiteral("+") + e + QStringLiteral("ms")).rightJustified(8, ' ');
    }
    QString prima = QStringLiteral("\x1B[37m") + Ora.toString("HH:mm:ss.zzz");
    // Counts visible columns only, starting from the 12 of HH:mm:ss.zzz. Escape sequences take no
    // room on screen and must stay out of it.
    int larghezza = 12;
    if (!delta.isEmpty()) {
        prima += ' ' + delta;
        larghezza += int(delta.size()) + 1;
    }
    prima += QStringLiteral("\x1B[0m ");
    if (esa && !etichetta.isEmpty()) {
        prima += colore + etichetta.leftJustified(4, ' ') + QStringLiteral("\x1B[0m ");
        larghezza += 5;
    }
    // Without this exit the loop would never run and the prefix would be lost.
    if (dati.isEmpty())
        return prima + "\r\n";
    QString r;
    for (qsizetype inizio = 0; inizio < dati.size(); inizio += perRiga) {
        // The extra 1 is the space that closes the prefix. With delta and label the indent is 12 +
        // 9 + 5 + 1 = 27.
        r += inizio == 0 ? prima : QString(larghezza + 1, ' ');
        r += colore;
        // Hex rows run to the full width so that missing bytes are padded; symbol rows stop at the
        // last byte.
        for (qsizetype i = inizio; i < inizio + perRiga && (esa || i < dati.size()); ++i) {
            if (i >= dati.size()) {
                r += "   ";
                continue;
            }
            // Through a signed char, bytes from 80 up would be negative and print as wrong hex.
            const auto b = static_cast<unsigned char>(dati[i]);
            if (esa)
                r += QStringLiteral("%1 ").arg(b, 2, 16, QChar('0')).toUpper();
            else
                r += b == 0x09 ? QChar(0x2192) : b == 0x0A ? QChar(0x2193) : b == 0x0D ? QChar(0x21B5)
                   : b == 0x1B ? QChar(0x00A4) : b >= 0x20 && b <= 0x7E ? QChar(b) : QChar(0x00B7);
        }
        if (esa) {
            r += QStringLiteral("\x1B[0m \x1B[37m");
            for (qsizetype i = inizio; i < std::min(inizio + perRiga, dati.size()); ++i) {
                const auto b = static_cast<unsigned char>(dati[i]);
                r += b >= 0x20 && b <= 0x7E ? QChar(b) : QChar('.');
            }
        }
        r += QStringLiteral("\x1B[0m\r\n");
    }
    return r;
}

// Both layouts against the reference: every byte value, line widths from one to a full 40 with a short
// last line, with and without label, colour and delta; the UTF-8 forms append after what the buffer holds.
TEST(Esadecimale, AgreesWithThePlainLayoutAndAppendsAsUtf8)
{
    QByteArray tutti;
    for (int b = 0; b < 256; ++b)
        tutti.append(static_cast<char>(b));
    struct Caso {
        qsizetype Numero;
        int PerRiga;
        const char* Etichetta;
        const char* Colore;
        bool ConDelta;
        double Ms;
    };
    // The sizes leave uneven ends: 256 bytes by 15 are 17 full rows and one byte, by 40 six rows
    // and 16 bytes. One byte in a row of 40 leaves 39 blank cells.
    const Caso casi[] = {
        {256, 1, "", "", false, 0},          {256, 15, "RX", "\x1B[36m", true, 0.5},
        {256, 40, "", "\x1B[32m", true, 2.5}, {255, 16, "TX", "", true, 9999.5},
        {3, 4, "LUNGA", "\x1B[35m", true, 25000}, {0, 4, "RX", "\x1B[36m", true, 7},
        {1, 40, "", "", true, 0.49},
    };
    for (const Caso& c : casi) {
        const QByteArray dati = tutti.left(c.Numero);
        for (const bool esa : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.Numero << "/" << c.PerRiga << " " << c.Etichetta << " " << esa);
            const QString atteso = Riferimento(dati, c.Etichetta, c.Colore, esa, c.ConDelta, c.Ms, c.PerRiga);
            const QString testo = esa ? Esadecimale::Righe(dati.constData(), dati.size(), c.Etichetta, c.Colore,
                                                           c.ConDelta, c.Ms, c.PerRiga, Ora)
                                      : Esadecimale::Testo(dati.constData(), dati.size(), c.Colore, c.ConDelta, c.Ms,
                                                           c.PerRiga, Ora);
            EXPECT_EQ(testo, atteso);
            // Text already in the buffer shows that the UTF-8 forms append and do not overwrite.
            QByteArray utf8("prima ");
            if (esa)
                Esadecimale::RigheUtf8(utf8, dati.constData(), dati.size(), c.Etichetta, c.Colore, c.ConDelta, c.Ms,
                                       c.PerRiga, Ora);
            else
                Esadecimale::TestoUtf8(utf8, dati.constData(), dati.size(), c.Colore, c.ConDelta, c.Ms, c.PerRiga,
                                       Ora);
            EXPECT_EQ(QString::fromUtf8(utf8), "prima " + atteso);
        }
    }
}

TEST(Esadecimale, OrologioReale)
{
    const QString t = Esadecimale::Righe("A", 1, "RX", Ciano, false, 0, 4);
    ASSERT_TRUE(t.startsWith(QStringLiteral("\x1B[37m")));
    // The colour escape is 5 characters long, so the 12 of the time start at index 5.
    EXPECT_TRUE(QTime::fromString(t.mid(5, 12), QStringLiteral("HH:mm:ss.zzz")).isValid()) << t.toStdString();
}

} // namespace
} // namespace FONDA::RENDER

TEST(Esadecimale, LeggiCoppieERifiutaCifreDispariEAltro)
{
    struct Caso {
        const char* testo;
        QByteArray byte;     // empty: refused
        const char* errore;  // a part of the message
    };
    const Caso casi[] = {
        {"01 03 00 00 00 0A C5 CD", QByteArray("\x01\x03\x00\x00\x00\x0A\xC5\xCD", 8), ""},
        {"  0103\t0a ff  80 ", QByteArray("\x01\x03\x0A\xFF\x80", 5), ""},
        {"0 1 0 3", QByteArray("\x01\x03", 2), ""},
        {"01 3", {}, "3 cifre, un numero dispari: ogni byte vuole due cifre esadecimali"},
        {"010", {}, "3 cifre, un numero dispari"},
        {"01 G1", {}, "\u00abG\u00bb non e' una cifra esadecimale"},
        {"0x01", {}, "\u00abx\u00bb non e' una cifra esadecimale"},
        {"\u0661\u0662", {}, "non e' una cifra esadecimale"}, // digits of another script
        {"   ", {}, "nessun byte da mandare"},
    };
    for (const Caso& caso : casi) {
        QString errore = QStringLiteral("prima");
        const std::optional<QByteArray> byte = FONDA::RENDER::Esadecimale::Leggi(QString::fromUtf8(caso.testo), errore);
        if (caso.byte.isEmpty()) {
            EXPECT_FALSE(byte.has_value()) << caso.testo;
            EXPECT_TRUE(errore.contains(QString::fromUtf8(caso.errore))) << caso.testo << ": " << errore.toStdString();
        } else {
            ASSERT_TRUE(byte.has_value()) << caso.testo << ": " << errore.toStdString();
            EXPECT_EQ(*byte, caso.byte) << caso.testo;
            EXPECT_TRUE(errore.isEmpty());
        }
    }
}
