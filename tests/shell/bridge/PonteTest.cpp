// The bridge's display without devices: the two columns, the level padding, the time field, the
// capture with direction, the wheel that scrolls both, the byte counts and the refusals.

#include "PonteProva.h"

#include "shell/session/SchermoPonte.h"

#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QWheelEvent>

#include <future>
#include <random>
#include <thread>

namespace Nivara {
namespace {

using Test::PonteProva;

// Pins the unit limits: plain bytes up to 9999, then kB from 10000 and MB from 10000000, with one
// decimal and divisors of 1024 and 1048576. So 10000 / 1024 = 9.77 shows as 9.8 kB, and 10000000 /
// 1048576 = 9.54 as 9.5 MB.
TEST(PonteByte, SizesForTheStatusLine)
{
    struct Caso {
        std::int64_t numero;
        const char* italiano;
        const char* inglese;
    };
    const Caso casi[] = {
        {0, "0 B", "0 B"},
        {9999, "9999 B", "9999 B"},
        {10000, "9,8 kB", "9.8 kB"},
        {9999999, "9765,6 kB", "9765.6 kB"},
        {10000000, "9,5 MB", "9.5 MB"},
        {std::int64_t(100) * 1048576, "100,0 MB", "100.0 MB"},
    };
    // A default-built QLocale is the current default. The default holds for the whole process, so
    // it is put back at the end for the tests that follow.
    const QLocale prima;
    for (const Caso& caso : casi) {
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        // The thousands separator is taken out first (a dot in Italian, a comma in English), so
        // the table holds whether or not the digits are grouped; the decimal sign is still
        // checked.
        EXPECT_EQ(SessioneTerminale::Byte(caso.numero).remove(u'.'), QString::fromUtf8(caso.italiano)) << caso.numero;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(SessioneTerminale::Byte(caso.numero).remove(u','), QString::fromUtf8(caso.inglese)) << caso.numero;
    }
    QLocale::setDefault(prima);
}

// Counts the rows of a column that hold something.
int Piene(const QStringList& righe, int da, int a)
{
    int n = 0;
    // The range is half open, and rows past the end of the list are not counted. Righe has already
    // cut trailing blanks, so a row of spaces counts as empty.
    for (int r = da; r < a && r < righe.size(); ++r)
        n += righe[r].isEmpty() ? 0 : 1;
    return n;
}

TEST_F(PonteProva, EachChunkStandsLevelWithAGapInTheOtherColumnInHexAndText)
{
    SessioneTerminale& s = Nuova();
    finestra->resize(1400, 900);
    s.DueColonne("sinistra (X)", "destra (Y)");
    ASSERT_NE(s.VistaB(), nullptr);
    ASSERT_TRUE(Entro([&] { return s.VistaB()->isVisible() && s.Vista()->isVisible(); }));
    EXPECT_EQ(s.findChild<QLabel*>("titoloA")->text(), "A \u2192 B   sinistra (X)");
    EXPECT_EQ(s.findChild<QLabel*>("titoloB")->text(), "B \u2192 A   destra (Y)");
    QCoreApplication::processEvents();

    for (const bool esadecimale : {true, false}) {
        SCOPED_TRACE(esadecimale ? "hex" : "text");
        s.ImpostaEsadecimale(esadecimale);
        s.Pulisci();
        s.VistaB()->Terminale().Ricevi(QByteArray("\x1b[3J\x1b[2J\x1b[H"));
        s.Ponte().UltimoPezzo = -1;
        s.Uscita().Svuota();
        int larghezza = 0;
        {
            std::lock_guard g(s.Terminale().Blocco);
            larghezza = s.Terminale().Colonne();
        }
        {
            std::lock_guard g(s.VistaB()->Terminale().Blocco);
            larghezza = std::min(larghezza, s.VistaB()->Terminale().Colonne());
        }
        const int perRiga = SchermoPonte::PerRiga(larghezza, esadecimale);
        const int righeA = (100 + perRiga - 1) / perRiga;
        const int righeB = 1;

        const QByteArray daA(100, '\x01');
        const QByteArray daB("\x02\x03", 2);
        s.Traffico(daA.constData(), int(daA.size()), true);
        s.Traffico(daB.constData(), int(daB.size()), false);
        ASSERT_TRUE(Scritte(s, righeA + righeB));

        const QStringList a = Righe(s.Vista());
        const QStringList b = Righe(s.VistaB());
        EXPECT_EQ(Piene(a, 0, righeA), righeA);
        EXPECT_EQ(Piene(b, 0, righeA), 0);
        EXPECT_EQ(Piene(a, righeA, righeA + righeB), 0);
        EXPECT_EQ(Piene(b, righeA, righeA + righeB), righeB);
        EXPECT_EQ(Piene(a, righeA + righeB, int(a.size())), 0);
        // The first chunk has no time field; the next one has the time since it, whatever the direction.
        EXPECT_FALSE(a[0].contains("ms")) << a[0].toStdString();
        EXPECT_TRUE(b[righeA].contains(QRegularExpression("\\+\\d+ms"))) << b[righeA].toStdString();

        const QString uscita = s.McpLeggiUscita(0, QString());
        EXPECT_TRUE(uscita.contains("A\u2192B ")) << uscita.toStdString();
        EXPECT_TRUE(uscita.contains("B\u2192A ")) << uscita.toStdString();
        EXPECT_LT(uscita.indexOf("A\u2192B "), uscita.indexOf("B\u2192A "));
    }
    EXPECT_EQ(s.Ponte().DaAaB.load(), 200);
    EXPECT_EQ(s.Ponte().DaBaA.load(), 4);
    // The assistant's picture of a bridge is the two columns, not the left one alone.
    const auto png = s.McpSchermata();
    ASSERT_TRUE(png.has_value());
    const QImage quadro = QImage::fromData(*png, "PNG");
    EXPECT_EQ(quadro.width(), s.AreaTerminale()->width());
}

// What the assistant reads of a bridge does not depend on the window: 16 bytes a row in hex, each row with its
// direction; in text every character whole, even split between two chunks; the screen shows both columns.
TEST_F(PonteProva, TheAssistantReadsBothDirectionsWholeWhateverTheWidth)
{
    SessioneTerminale& s = Nuova();
    s.DueColonne("a", "b");
    ASSERT_TRUE(Entro([&] { return s.VistaB()->isVisible() && s.Vista()->isVisible(); }));
    QCoreApplication::processEvents();

    s.ImpostaEsadecimale(true);
    s.Uscita().Svuota();
    const QByteArray daA(100, '\x41');
    s.Traffico(daA.constData(), int(daA.size()), true);
    const QByteArray daB("\x02\x03", 2);
    s.Traffico(daB.constData(), int(daB.size()), false);
    const QStringList righe = s.McpLeggiUscita(0, QString()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(righe.size(), 7 + 1) << righe.join(u'\n').toStdString();
    for (int r = 0; r < 7; ++r) {
        EXPECT_TRUE(righe[r].startsWith(QStringLiteral("A\u2192B "))) << righe[r].toStdString();
        EXPECT_EQ(righe[r].count(QStringLiteral("41 ")), r < 6 ? 16 : 4) << righe[r].toStdString();
    }
    EXPECT_TRUE(righe[7].startsWith(QStringLiteral("B\u2192A "))) << righe[7].toStdString();

    s.ImpostaEsadecimale(false);
    for (const QByteArray& pezzo : {QByteArray("caf\xC3"), QByteArray("\xA9 25\xC2\xB0 ok \xE2\x9C"), QByteArray("\x93\r\nfine")})
        s.Traffico(pezzo.constData(), int(pezzo.size()), true);
    const QString testo = s.McpLeggiUscita(0, QString());
    EXPECT_TRUE(testo.contains(QString::fromUtf8("caf"))) << testo.toStdString();
    // Each chunk is a row of its own, a character split between two shown whole with the second.
    EXPECT_TRUE(testo.contains(QString::fromUtf8(" caf\n"))) << testo.toStdString();
    EXPECT_TRUE(testo.contains(QString::fromUtf8(" \xC3\xA9 25\xC2\xB0 ok \n"))) << testo.toStdString();
    EXPECT_TRUE(testo.contains(QString::fromUtf8(" \xE2\x9C\x93\xE2\x86\xB5\xE2\x86\x93\n"))) << testo.toStdString();
    EXPECT_FALSE(testo.contains(QChar(0x00B7))) << testo.toStdString();
    EXPECT_FALSE(testo.contains(QChar(0xFFFD))) << testo.toStdString();
    // The second line of the data has its direction too.
    EXPECT_TRUE(testo.contains(QStringLiteral("\nA\u2192B fine"))) << testo.toStdString();

    const QString schermo = s.McpSchermo(0);
    EXPECT_TRUE(schermo.contains(QStringLiteral("quello che manda A]"))) << schermo.toStdString();
    EXPECT_TRUE(schermo.contains(QStringLiteral("quello che manda B]"))) << schermo.toStdString();
}

TEST_F(PonteProva, TheWheelOverEitherColumnScrollsBothByThreeLinesPerNotch)
{
    SessioneTerminale& s = Nuova();
    s.DueColonne("a", "b");
    ASSERT_TRUE(Entro([&] { return s.VistaB()->isVisible() && s.Vista()->isVisible(); }));
    QCoreApplication::processEvents();
    // Eight bytes take one line, so 200 chunks in alternating directions give 200 lines in each
    // column, enough scrollback for the wheel to move through.
    const QByteArray pezzo(8, '\x7f');
    for (int i = 0; i < 200; ++i)
        s.Traffico(pezzo.constData(), int(pezzo.size()), i % 2 == 0);
    ASSERT_TRUE(Scritte(s, 200));
    // Offsets are compared with those before each event, since the second pass starts where the
    // first one left the columns.
    for (FONDA::RENDER::FTerminaleVista* sotto : {s.VistaB(), s.Vista()}) {
        const int primaA = s.Vista()->Scorrimento();
        const int primaB = s.VistaB()->Scorrimento();
        // An angle delta of 120 is one notch of a common wheel; positive turns away from the user,
        // back into the scrollback. sendEvent delivers it before returning, so the offsets can be
        // read at once.
        QWheelEvent rotella(QPointF(10, 10), sotto->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(sotto, &rotella);
        EXPECT_EQ(s.Vista()->Scorrimento(), primaA + 3);
        EXPECT_EQ(s.VistaB()->Scorrimento(), primaB + 3);
    }
    EXPECT_EQ(s.Vista()->Scorrimento(), s.VistaB()->Scorrimento());

    // Alone again, the view keeps its own wheel.
    s.UnaColonna();
    EXPECT_EQ(s.VistaB(), nullptr);
    EXPECT_TRUE(s.AreaTerminale()->isAncestorOf(s.Vista()));
    EXPECT_TRUE(Entro([&] { return s.Vista()->isVisible(); }));
}

// Bytes whose ASCII column is all dots, drawn at random so that a column's bytes tell where they came from.
QByteArray NonStampabili(std::mt19937& caso, qsizetype numero)
{
    QByteArray byte;
    byte.reserve(numero);
    // Draws again whenever a byte falls in 0x20 to 0x7e, which keeps 161 of the 256 values.
    // Printable bytes would mislead ByteMostrati: 20 34 31 20 puts " 41 " in the ASCII column,
    // which reads as one more byte.
    while (byte.size() < numero) {
        const auto b = static_cast<unsigned char>(caso() & 0xff);
        if (b < 0x20 || b > 0x7e)
            byte.append(static_cast<char>(b));
    }
    return byte;
}

int PerRigaDi(SessioneTerminale& s)
{
    int larghezza = 0;
    {
        std::lock_guard g(s.Terminale().Blocco);
        larghezza = s.Terminale().Colonne();
    }
    std::lock_guard g(s.VistaB()->Terminale().Blocco);
    return SchermoPonte::PerRiga(std::min(larghezza, s.VistaB()->Terminale().Colonne()), true);
}

TEST_F(PonteProva, AFloodLongerThanTheColumnsEndsAsIfEveryChunkHadBeenWritten)
{
    SessioneTerminale& s = Nuova();
    s.ImpostaEsadecimale(true);
    s.DueColonne("a", "b");
    ASSERT_TRUE(Entro([&] { return s.VistaB()->isVisible() && s.Vista()->isVisible(); }));
    QCoreApplication::processEvents();
    const int perRiga = PerRigaDi(s);
    int righe = 0;
    {
        std::lock_guard g(s.Terminale().Blocco);
        righe = s.Terminale().Righe();
    }

    // The display is held up on the left column's lock while far more lines than the columns hold
    // are queued, chunks of whole lines from both sides.
    struct Pezzo {
        QByteArray byte;
        bool daA;
    };
    std::mt19937 caso(3);
    std::vector<Pezzo> pezzi;
    int totale = 0;
    for (int i = 0; totale < 2 * SessioneTerminale::RigheStorico; ++i) {
        const int linee = 1 + int(caso() % 4);
        pezzi.push_back({NonStampabili(caso, qsizetype(linee) * perRiga), i % 3 != 2});
        totale += linee;
    }
    // The chunks come from a reading thread, as in use: the lock order puts a model's lock after the
    // session's, so no thread may format a chunk while holding one. The first chunk measures the columns;
    // the others find the counts it noted while this thread holds the left column's lock.
    {
        std::promise<void> misurate;
        std::promise<void> fermo;
        std::future<void> colonneMisurate = misurate.get_future();
        std::future<void> displayFermo = fermo.get_future();
        std::thread lettore([&] {
            for (std::size_t i = 0; i < pezzi.size(); ++i) {
                s.Traffico(pezzi[i].byte.constData(), int(pezzi[i].byte.size()), pezzi[i].daA);
                if (i == 0) {
                    misurate.set_value();
                    displayFermo.wait();
                }
            }
        });
        colonneMisurate.wait();
        std::lock_guard tieni(s.Terminale().Blocco);
        fermo.set_value();
        lettore.join();
    }

    // What every chunk written in turn leaves: the last lines of both columns, the scrollback full.
    const int tenute = SessioneTerminale::RigheStorico + righe - 1;
    QByteArray attesoA;
    QByteArray attesoB;
    int resto = tenute;
    for (auto p = pezzi.rbegin(); p != pezzi.rend() && resto > 0; ++p) {
        const int linee = int(p->byte.size()) / perRiga;
        const int prese = std::min(linee, resto);
        (p->daA ? attesoA : attesoB).prepend(p->byte.right(qsizetype(prese) * perRiga));
        resto -= prese;
    }
    EXPECT_TRUE(Entro([&] {
        return ByteMostrati(Colonna(s.Vista())) == attesoA && ByteMostrati(Colonna(s.VistaB())) == attesoB;
    }));
    EXPECT_EQ(ByteMostrati(Colonna(s.Vista())).toHex(), attesoA.toHex());
    EXPECT_EQ(ByteMostrati(Colonna(s.VistaB())).toHex(), attesoB.toHex());
    EXPECT_EQ(Linee(s.Vista()), tenute);
    EXPECT_EQ(Linee(s.VistaB()), tenute);
}

TEST_F(PonteProva, TwoReadingThreadsAtOnceKeepEveryChunkWholeAndTheColumnsLevel)
{
    SessioneTerminale& s = Nuova();
    s.ImpostaEsadecimale(true);
    s.DueColonne("a", "b");
    ASSERT_TRUE(Entro([&] { return s.VistaB()->isVisible() && s.Vista()->isVisible(); }));
    QCoreApplication::processEvents();
    const int perRiga = PerRigaDi(s);

    constexpr int Pezzi = 400;
    QByteArray flussi[2];
    int linee[2] = {0, 0};
    int righeAssistente[2] = {0, 0}; // the capture's rows: 16 bytes each, whatever the columns hold
    std::thread lati[2];
    for (int lato = 0; lato < 2; ++lato) {
        std::mt19937 caso(static_cast<unsigned>(lato + 1));
        std::vector<QByteArray> suoi;
        for (int i = 0; i < Pezzi; ++i) {
            suoi.push_back(NonStampabili(caso, 1 + qsizetype(caso() % (3 * perRiga))));
            flussi[lato] += suoi.back();
            linee[lato] += int((suoi.back().size() + perRiga - 1) / perRiga);
            righeAssistente[lato] += int((suoi.back().size() + 15) / 16);
        }
        lati[lato] = std::thread([&s, lato, suoi] {
            for (const QByteArray& pezzo : suoi)
                s.Traffico(pezzo.constData(), int(pezzo.size()), lato == 0);
        });
    }
    for (std::thread& lato : lati)
        lato.join();

    const int tutte = linee[0] + linee[1];
    ASSERT_TRUE(Scritte(s, tutte));
    EXPECT_EQ(ByteMostrati(Colonna(s.Vista())).toHex(), flussi[0].toHex());
    EXPECT_EQ(ByteMostrati(Colonna(s.VistaB())).toHex(), flussi[1].toHex());
    // Level: on every line exactly one column holds something, the other the gap.
    const QStringList a = Colonna(s.Vista()).split(u'\n');
    const QStringList b = Colonna(s.VistaB()).split(u'\n');
    ASSERT_GE(std::min(a.size(), b.size()), tutte);
    int storte = 0;
    for (int r = 0; r < tutte; ++r)
        storte += a[r].trimmed().isEmpty() == b[r].trimmed().isEmpty() ? 1 : 0;
    EXPECT_EQ(storte, 0);
    const QString uscita = s.McpLeggiUscita(0, QString());
    // Every row of the capture carries its direction.
    EXPECT_EQ(uscita.count(QStringLiteral("A\u2192B ")), righeAssistente[0]);
    EXPECT_EQ(uscita.count(QStringLiteral("B\u2192A ")), righeAssistente[1]);
}

TEST_F(PonteProva, RefusedBeforeAnythingHappensWhenTheNamesAreEqualOrUnknown)
{
    // Nothing needs to listen on these ports, since each case is refused on the names alone.
    Rete("uno", 1);
    Rete("due", 2);
    SessioneTerminale& s = Nuova();
    const QString stato = s.TestoStato();
    const QString schermo = Schermo();
    struct Caso {
        const char* a;
        const char* b;
        const char* atteso;
    };
    // The first case shows that names are compared without regard to case. When both are unknown,
    // A is the one reported.
    const Caso casi[] = {
        {"uno", "UNO", "A e B devono essere due connessioni diverse"},
        {"tre", "quattro", "connessione \u00abtre\u00bb non trovata"},
        {"uno", "quattro", "connessione \u00abquattro\u00bb non trovata"},
    };
    for (const Caso& caso : casi) {
        EXPECT_EQ(s.ApriPonte(caso.a, caso.b), std::optional<QString>(QString::fromUtf8(caso.atteso)));
        EXPECT_FALSE(s.Connessa());
        EXPECT_EQ(s.TestoStato(), stato);
        EXPECT_EQ(Schermo(), schermo);
    }
}

} // namespace
} // namespace Nivara
