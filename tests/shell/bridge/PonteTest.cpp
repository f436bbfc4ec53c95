// The bridge's display without devices: the two columns, the level padding, the time field, the
// capture with direction, the wheel that scrolls both, the byte counts and the refusals.

#include "PonteProva.h"

#include "terminal/hex/Esadecimale.h"

#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QWheelEvent>

namespace Nivara {
namespace {

using FONDA::RENDER::Esadecimale;
using Test::PonteProva;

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
    const QLocale prima;
    for (const Caso& caso : casi) {
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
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
        const int perRiga = Esadecimale::PerRiga(larghezza, esadecimale);
        const int righeA = (100 + perRiga - 1) / perRiga;
        const int righeB = 1;

        const QByteArray daA(100, '\x01');
        const QByteArray daB("\x02\x03", 2);
        s.Traffico(daA.constData(), int(daA.size()), true);
        s.Traffico(daB.constData(), int(daB.size()), false);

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

TEST_F(PonteProva, TheWheelOverEitherColumnScrollsBothByThreeLinesPerNotch)
{
    SessioneTerminale& s = Nuova();
    s.DueColonne("a", "b");
    const QByteArray pezzo(8, '\x7f');
    for (int i = 0; i < 200; ++i)
        s.Traffico(pezzo.constData(), int(pezzo.size()), i % 2 == 0);
    for (FONDA::RENDER::FTerminaleVista* sotto : {s.VistaB(), s.Vista()}) {
        const int primaA = s.Vista()->Scorrimento();
        const int primaB = s.VistaB()->Scorrimento();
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

TEST_F(PonteProva, RefusedBeforeAnythingHappensWhenTheNamesAreEqualOrUnknown)
{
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
