#include "terminal/hex/Esadecimale.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTime>

#include <ostream>

// Readable failures: escapes shown as \e, line ends as \r\n.
void PrintTo(const QString& s, std::ostream* os)
{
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
    const QString atteso = QStringLiteral("\x1B[37m12:34:56.789\x1B[0m \x1B[36mRX  \x1B[0m "
                                          "\x1B[36m41 42 0D \x1B[0m \x1B[37mAB.\x1B[0m\r\n")
                           + QString(18, ' ') + QStringLiteral("\x1B[36m0A       \x1B[0m \x1B[37m.\x1B[0m\r\n");
    EXPECT_EQ(Esadecimale::Righe(dati.constData(), dati.size(), "RX", Ciano, false, 0, 3, Ora), atteso);
}

TEST(Esadecimale, RigheSenzaEtichettaNeColoreConDelta)
{
    const QByteArray dati("\x00\xFF\x7E\x20\x7F", 5);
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
    EXPECT_EQ(Esadecimale::Righe(nullptr, 0, "TX", "\x1B[33m", false, 0, 4, Ora),
              QStringLiteral("\x1B[37m12:34:56.789\x1B[0m \x1B[33mTX  \x1B[0m \r\n"));
    EXPECT_EQ(Esadecimale::Testo("abc", 0, Ciano, true, 5, 4, Ora),
              QStringLiteral("\x1B[37m12:34:56.789     +5ms\x1B[0m \r\n"));
}

TEST(Esadecimale, TestoSimboli)
{
    const QByteArray dati("\x48\x69\x0D\x0A\x1B\x00\x09\xFF", 8);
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

TEST(Esadecimale, OrologioReale)
{
    const QString t = Esadecimale::Righe("A", 1, "RX", Ciano, false, 0, 4);
    ASSERT_TRUE(t.startsWith(QStringLiteral("\x1B[37m")));
    EXPECT_TRUE(QTime::fromString(t.mid(5, 12), QStringLiteral("HH:mm:ss.zzz")).isValid()) << t.toStdString();
}

} // namespace
} // namespace FONDA::RENDER
