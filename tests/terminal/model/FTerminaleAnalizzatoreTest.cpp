#include "Sequenze.h"

#include "terminal/model/FTerminaleAnalizzatore.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <random>
#include <string>
#include <vector>

using FONDA::RENDER::FTerminaleAnalizzatore;
using FONDA::RENDER::FTerminaleParametri;
using Nivara::Test::Seq;

namespace {

// Records every action as one word, so a test states the whole trace.
class Registro : public FONDA::RENDER::FTerminaleAzioni {
public:
    QStringList voci;

    void StampaAscii(const char* testo, std::size_t n) override
    {
        // The length comes from n, not from a terminator. Each call adds its own word, so the
        // trace also shows where a run of text was split: "a DEL b" gives two print words.
        voci << QStringLiteral("print:") + QString::fromLatin1(testo, static_cast<qsizetype>(n));
    }
    void StampaCodice(char32_t cp) override
    {
        // At least four hex digits, so E9 reads 00E9 while 1F600 keeps its five.
        voci << QStringLiteral("cp:") + QStringLiteral("%1").arg(static_cast<uint>(cp), 4, 16, QLatin1Char('0')).toUpper();
    }
    void Controllo(std::uint8_t c) override { voci << QStringLiteral("ctl:%1").arg(c, 2, 16, QLatin1Char('0')); }
    void Esc(std::uint8_t intermedio, std::uint8_t finale) override
    {
        voci << QStringLiteral("esc:") + (intermedio ? QString(QChar(intermedio)) : QString()) + QChar(finale);
    }
    void Csi(const FTerminaleParametri& p, std::uint8_t marcatore, std::uint8_t intermedio,
             std::uint8_t finale) override
    {
        QStringList parametri;
        for (int i = 0; i < p.Numero(); ++i) {
            QStringList valori;
            for (int j = 0; j < p.Valori(i); ++j) {
                // The default -1 marks an omitted value and prints as nothing, which keeps "CSI
                // ;5H" distinct from an explicit 0.
                const int v = p.S(i, j, -1);
                valori << (v < 0 ? QString() : QString::number(v));
            }
            parametri << valori.join(QLatin1Char(':'));
        }
        voci << QStringLiteral("csi:") + (marcatore ? QString(QChar(marcatore)) : QString()) +
                    parametri.join(QLatin1Char(';')) + (intermedio ? QString(QChar(intermedio)) : QString()) +
                    QChar(finale);
    }
    void Osc(const QString& testo) override { voci << QStringLiteral("osc:") + testo; }
};

QString Traccia(const QByteArray& dati)
{
    Registro r;
    FTerminaleAnalizzatore a(r);
    a.Analizza(reinterpret_cast<const std::uint8_t*>(dati.constData()), static_cast<std::size_t>(dati.size()));
    return r.voci.join(QLatin1Char(' '));
}

struct Caso {
    const char* nome;
    std::string ingresso;
    const char* traccia;
};

// A digit is appended while the value is at most 100000: 1234567 stops at 123456, but 100000 still
// takes a 9 and becomes 1000009. After eight values a further ':' is dropped and the digits join
// the last one, hence 8910. A broken CSI is swallowed up to its final byte, so only the x after it
// prints. A truncated UTF-8 character vanishes before ASCII but yields FFFD before another lead
// byte. "\xC3" "A" is split because the hex escape would otherwise take the A as a digit.
const Caso casi[] = {
    {"testo", "abc", "print:abc"},
    {"controllo dentro CSI agisce subito", "CSI 1 LF 0C", "ctl:0a csi:10C"},
    {"cifra dopo intermedio ignora", "CSI 1$2p x", "print:x"},
    {"DEL ignorato ovunque", "a DEL b CSI 1 DEL 2m", "print:a print:b csi:12m"},
    {"CAN abbandona", "CSI 12 CAN m", "print:m"},
    {"SUB abbandona", "ESC ( SUB 0", "print:0"},
    {"ESC riavvia", "CSI 12 CSI 3m", "csi:3m"},
    {"parametri omessi", "CSI ;5H", "csi:;5H"},
    {"nessun parametro", "CSI H", "csi:H"},
    {"marcatore privato", "CSI ?1;2h", "csi:?1;2h"},
    {"secondo marcatore sostituisce", "CSI ?>c", "csi:>c"},
    {"marcatore dopo cifra ignora", "CSI 1?h x", "print:x"},
    {"sotto-parametri", "CSI 38:2::1:2:3m", "csi:38:2::1:2:3m"},
    {"due punti senza parametro", "CSI :5m", "csi::5m"},
    {"al massimo 8 valori", "CSI 1:2:3:4:5:6:7:8:9:10m", "csi:1:2:3:4:5:6:7:8910m"},
    {"valore saturato", "CSI 1234567C", "csi:123456C"},
    {"numeri di ogni lunghezza", "CSI 1;12;123;1234;12345;123456;1234567;0012;99999999;100000;1000009m",
     "csi:1;12;123;1234;12345;123456;123456;12;999999;100000;1000009m"},
    {"intermedio CSI", "CSI 2 SP q", "csi:2 q"},
    {"byte alto in CSI ignora", "CSI 1\x80m x", "print:x"},
    {"ESC semplice", "ESC 7 ESC c", "esc:7 esc:c"},
    {"ESC con intermedi, l'ultimo conta", "ESC () 0", "esc:)0"},
    {"DECALN", "ESC # 8", "esc:#8"},
    {"OSC con BEL", "ESC]0;title BEL", "osc:0;title"},
    {"OSC con ST", "ESC]2;t2 ESC\\", "osc:2;t2"},
    {"OSC chiuso da un'altra sequenza", "ESC]0;t3 CSI H", "osc:0;t3 csi:H"},
    {"OSC abbandonato da CAN", "ESC]0;no CAN x", "print:x"},
    {"controlli dentro OSC scartati", "ESC]0;a LF b BEL", "osc:0;ab"},
    {"OSC UTF-8", "ESC]2;\xC3\xA9 BEL", "osc:2;\u00e9"},
    {"OSC UTF-8 non valido", "ESC]2;\xFF BEL", "osc:2;\ufffd"},
    {"DCS senza effetto, BEL ordinario", "ESC P q BEL x ESC\\ y", "print:y"},
    {"APC senza effetto", "ESC _ abc ESC\\ z", "print:z"},
    {"PM e SOS", "ESC ^ a ESC\\ ESC X b ESC\\ c", "print:c"},
    {"UTF-8 a due byte", "\xC3\xA9", "cp:00E9"},
    {"UTF-8 a quattro byte", "\xF0\x9F\x98\x80", "cp:1F600"},
    {"UTF-8 interrotto da ASCII", "\xC3" "A", "print:A"},
    {"UTF-8 interrotto da un primo byte", "\xC3\xC3\xA9", "cp:FFFD cp:00E9"},
    {"continuazione isolata", "\xA9", "cp:FFFD"},
    {"surrogato", "\xED\xA0\x80", "cp:FFFD"},
    {"troppo grande", "\xF4\x90\x80\x80", "cp:FFFD"},
    {"forma lunga di un valore piccolo", "\xC0\x80", "cp:FFFD"},
    {"byte F8", "\xF8", "cp:FFFD"},
    {"controllo durante UTF-8 non lo interrompe", "\xC3 LF \xA9", "ctl:0a cp:00E9"},
};

class Analizzatore : public testing::TestWithParam<Caso> {};

TEST_P(Analizzatore, Traccia)
{
    // The expected trace is decoded as UTF-8 because two OSC rows contain characters outside
    // ASCII.
    EXPECT_EQ(Traccia(Seq(GetParam().ingresso)), QString::fromUtf8(GetParam().traccia)) << GetParam().nome;
}

INSTANTIATE_TEST_SUITE_P(Sequenze, Analizzatore, testing::ValuesIn(casi));

TEST(AnalizzatoreLimiti, QuarantaParametriNeTengonoTrentadue)
{
    std::string s = "CSI ";
    for (int i = 1; i <= 40; ++i)
        s += std::to_string(i) + (i < 40 ? ";" : "");
    s += "m";
    QStringList attesi;
    for (int i = 1; i <= 31; ++i)
        attesi << QString::number(i);
    // At 32 open parameters further ';' are ignored and the digits go on into the last value,
    // which stops growing past 100000.
    const QString traccia = Traccia(Seq(s));
    EXPECT_TRUE(traccia.startsWith(QStringLiteral("csi:") + attesi.join(QLatin1Char(';')) + QLatin1Char(';')));
    // 31 separators mean 32 parameters. The last one collects 32, 33 and 34 as 323334 and then
    // ignores the remaining digits.
    EXPECT_EQ(traccia.count(QLatin1Char(';')), 31);
}

TEST(AnalizzatoreLimiti, OscLungoTieneIPrimi8192Byte)
{
    const QByteArray testo(9000, 'x');
    const QString traccia = Traccia(Seq("ESC]0;") + testo + Seq("BEL"));
    // The 8192 bytes include the "0;" prefix, so 8190 of the 9000 x's survive.
    EXPECT_EQ(traccia.size(), QStringLiteral("osc:").size() + 8192);
}

TEST(AnalizzatoreLimiti, UnaSequenzaDivisaTraDueChiamateSiCompleta)
{
    Registro r;
    FTerminaleAnalizzatore a(r);
    // The cuts fall inside the number 31 and inside the three UTF-8 bytes of U+20AC, so both the
    // parameter and the partial character must outlive a call.
    const QByteArray parti[] = {Seq("CSI 3"), Seq("1;4"), Seq("m \xE2\x82"), Seq("\xAC")};
    for (const QByteArray& p : parti)
        a.Analizza(reinterpret_cast<const std::uint8_t*>(p.constData()), static_cast<std::size_t>(p.size()));
    EXPECT_EQ(r.voci.join(QLatin1Char(' ')), QStringLiteral("csi:31;4m cp:20AC"));
}


// --- Fast paths against the state table ---

// As Registro, with the text between two other actions as one entry, however it was handed over.
class RegistroTesto : public Registro {
public:
    void StampaAscii(const char* testo, std::size_t n) override
    {
        Testo().append(QString::fromLatin1(testo, static_cast<qsizetype>(n)));
    }
    void StampaCodice(char32_t cp) override { Testo().append(QString::fromUcs4(&cp, 1)); }

private:
    QString& Testo()
    {
        if (voci.isEmpty() || !voci.last().startsWith(QStringLiteral("text:")))
            voci << QStringLiteral("text:");
        return voci.last();
    }
};

// What the parser reports for the bytes, fed in pieces that end at the given offsets (the
// last piece runs to the end), with its fast paths or the state table alone.
QString TracciaAPezzi(const std::string& dati, std::initializer_list<std::size_t> tagli, bool soloRegole)
{
    RegistroTesto r;
    FTerminaleAnalizzatore a(r);
    a.SoloRegole(soloRegole);
    const auto* p = reinterpret_cast<const std::uint8_t*>(dati.data());
    std::size_t inizio = 0;
    for (std::size_t fine : tagli) {
        a.Analizza(p + inizio, fine - inizio);
        inizio = fine;
    }
    a.Analizza(p + inizio, dati.size() - inizio);
    return r.voci.join(QLatin1Char(' '));
}

// Parameter strings read a block at a time (values of every length, empty ones, colons,
// more than the cap, strings ending at and past the block's edge) report what the byte-wise
// rules report, whole and cut at every byte.
TEST(AnalizzatoreVeloce, ParametriComeLeRegoleInteriEDivisiOvunque)
{
    const std::string trentadue = [] {
        std::string s;
        for (int i = 0; i < 31; ++i)
            s += std::to_string(i % 10) + ";";
        return s + "7";
    }();
    std::vector<std::string> casi = {
        "38;5;1;48;2;10;200;255", "", ";", ";;1;;", "1;", ";7", "0", "9999;10000;99999;100000;123456;1234567",
        "0000031;000044;0012;00000;1", "38:2::10:20:30", "38;5:100;48:5", "4:3;58:2:1:2:3", ":5", "1:",
        "38;2;1;2", "48;5", "38", "38;2", "38;5;;48;2;;;", trentadue, trentadue + ";", trentadue + ";8;9",
        "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17", "123;456;789;012;345;678;901;234;5", "1111;2222;33333",
        "12345678901234567890123456789012345", ";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;", "?25;1", "1?2", "1 ", "2$",
    };
    // And a fixed sample of random strings of digits and separators.
    std::mt19937 caso(19);
    const char alfabeto[] = "0123456789;;;:";
    for (int i = 0; i < 300; ++i) {
        std::string s;
        for (int k = 0, n = static_cast<int>(caso() % 44); k < n; ++k)
            s += alfabeto[caso() % (sizeof alfabeto - 1)];
        casi.push_back(s);
    }
    for (const std::string& parametri : casi) {
        for (const char* finale : {"m", "H", "q"}) {
            const std::string dati = "\x1b[" + parametri + finale + "x\x1b[1;2mA" + std::string(48, 'z');
            const QString atteso = TracciaAPezzi(dati, {}, true);
            ASSERT_EQ(TracciaAPezzi(dati, {}, false), atteso) << dati;
            for (std::size_t k = 1; k < dati.size() - 48; ++k)
                ASSERT_EQ(TracciaAPezzi(dati, {k}, false), atteso) << dati << " cut at " << k;
        }
    }
}

} // namespace
