// Bridges between real devices: two socat serial pairs with the far ends driven by the test, and a
// loopback TCP peer with a serial pair.

#include "PonteProva.h"

#include "support/PeerLoopback.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <thread>

namespace Nivara {
namespace {

using FUI::FLogLevel;
using Test::Ascolto;
using Test::Capo;
using Test::CoppiaSocat;
using Test::PonteProva;

// Bytes whose ASCII column is all dots, 0x00 and 0xFF included.
QByteArray NonStampabili(bool rovescio)
{
    QByteArray byte;
    for (int b = 0; b < 256; ++b)
        if (b < 0x20 || b > 0x7e)
            byte.append(static_cast<char>(b));
    if (rovescio)
        std::reverse(byte.begin(), byte.end());
    return byte;
}

QByteArray TuttiIByte()
{
    QByteArray byte;
    for (int b = 0; b < 256; ++b)
        byte.append(static_cast<char>(b));
    return byte;
}

TEST_F(PonteProva, TwoSerialPairsForwardBinaryBothWaysShowEachSideInItsColumnAndCloseWhenBIsPulled)
{
    CoppiaSocat uno;
    CoppiaSocat due;
    if (!uno.Problema().isEmpty())
        GTEST_SKIP() << uno.Problema().toStdString();
    Seriale("linea1", uno);
    Seriale("linea2", due);
    SessioneTerminale& s = Nuova();
    finestra->resize(1600, 900);
    QSignalSpy cambiata(&s, &SessioneTerminale::Cambiata);

    ASSERT_EQ(s.ApriPonte("linea1", "linea2"), std::nullopt) << s.TestoStato().toStdString();
    EXPECT_TRUE(Log(FLogLevel::Info).contains(Prefisso() + "ponte \u00ablinea1\u00bb \u21c4 \u00ablinea2\u00bb"));
    EXPECT_NE(s.TrasportoB(), nullptr);
    ASSERT_NE(s.VistaB(), nullptr);
    EXPECT_TRUE(s.Esadecimale());
    EXPECT_EQ(s.TitoloAutomatico(), "linea1 \u21c4 linea2");
    EXPECT_EQ(PulsanteConnetti(s)->text(), "Disconnetti");
    EXPECT_EQ(cambiata.count(), 1);
    EXPECT_EQ(s.findChild<QLabel*>("titoloA")->text(), "A \u2192 B   linea1 (" + uno.A() + " 115200 8N1)");
    EXPECT_EQ(s.findChild<QLabel*>("titoloB")->text(), "B \u2192 A   linea2 (" + due.A() + " 115200 8N1)");
    EXPECT_EQ(s.TestoStato(), Prefisso() + "ponte linea1 \u21c4 linea2 \u00b7 A\u2192B 0 B \u00b7 B\u2192A 0 B");

    const QByteArray versoB = NonStampabili(false);
    const QByteArray versoA = NonStampabili(true);
    ASSERT_TRUE(uno.Scrivi(versoB));
    EXPECT_EQ(due.Leggi(versoB.size()), versoB);
    ASSERT_TRUE(due.Scrivi(versoA));
    EXPECT_EQ(uno.Leggi(versoA.size()), versoA);

    // The status line catches up on its own, within a tick of the timer.
    const QString contati = QStringLiteral(" \u00b7 A\u2192B %1 B \u00b7 B\u2192A %1 B").arg(versoB.size());
    EXPECT_TRUE(Entro([&] { return s.TestoStato().endsWith(contati); })) << s.TestoStato().toStdString();
    EXPECT_TRUE(Entro([&] { return ByteMostrati(Colonna(s.VistaB())) == versoA; }));
    EXPECT_EQ(ByteMostrati(Colonna(s.Vista())), versoB);
    EXPECT_EQ(ByteMostrati(Colonna(s.VistaB())), versoA);
    EXPECT_TRUE(Colonna(s.VistaB()).contains(QRegularExpression("\\+\\d+ms")));
    const QString uscita = s.McpLeggiUscita(0, QString());
    EXPECT_TRUE(uscita.contains("A\u2192B ") && uscita.contains("B\u2192A ")) << uscita.toStdString();

    // Nothing typed, pasted or sent for the assistant goes out on either side.
    QTest::keyClicks(s.Vista(), "ls");
    QTest::keyClick(s.Vista(), Qt::Key_Return);
    QTest::keyClicks(s.VistaB(), "pwd");
    QTest::keyClick(s.VistaB(), Qt::Key_Return);
    EXPECT_FALSE(s.McpInvia("reboot", true).startsWith("ok"));
    EXPECT_FALSE(s.McpTasto("ctrl+c").startsWith("ok"));
    EXPECT_EQ(uno.Leggi(1, 300), QByteArray());
    EXPECT_EQ(due.Leggi(1, 300), QByteArray());

    // B's adapter is pulled: the whole bridge closes, telling which side went.
    due.Stacca();
    ASSERT_TRUE(Entro([&] { return !s.Connessa(); }));
    EXPECT_TRUE(s.TestoStato().startsWith(Prefisso() + "ponte chiuso \u00b7 B: ")) << s.TestoStato().toStdString();
    EXPECT_EQ(s.TrasportoB(), nullptr);
    EXPECT_EQ(s.ConnessioneB(), std::nullopt);
    EXPECT_EQ(PulsanteConnetti(s)->text(), "Connetti");
    // The columns stay for reading until the next connection; the status line is no longer rewritten.
    EXPECT_NE(s.VistaB(), nullptr);
    EXPECT_TRUE(s.Esadecimale());
    const QString finale = s.TestoStato();
    Entro([] { return false; }, 700);
    EXPECT_EQ(s.TestoStato(), finale);
}

TEST_F(PonteProva, ATcpPeerAndASerialPairWorkTheSameAndALostAClosesWithA)
{
    CoppiaSocat linea;
    if (!linea.Problema().isEmpty())
        GTEST_SKIP() << linea.Problema().toStdString();
    Ascolto peer;
    Rete("rete", peer.Porta());
    Seriale("linea", linea);
    SessioneTerminale& s = Nuova();

    ASSERT_EQ(s.ApriPonte("rete", "linea"), std::nullopt) << s.TestoStato().toStdString();
    Capo capo = peer.Accetta();
    ASSERT_TRUE(capo.Valido());
    EXPECT_EQ(s.findChild<QLabel*>("titoloA")->text(),
              QStringLiteral("A \u2192 B   rete (TCP 127.0.0.1:%1)").arg(peer.Porta()));

    const QByteArray tutti = TuttiIByte();
    ASSERT_TRUE(capo.Manda(tutti));
    EXPECT_EQ(linea.Leggi(tutti.size()), tutti);
    QByteArray indietro = tutti;
    std::reverse(indietro.begin(), indietro.end());
    ASSERT_TRUE(linea.Scrivi(indietro));
    EXPECT_EQ(capo.Leggi(indietro.size()), indietro);

    capo.Chiudi();
    ASSERT_TRUE(Entro([&] { return !s.Connessa(); }));
    const QString chiuso = Prefisso() + "ponte chiuso \u00b7 ";
    EXPECT_TRUE(s.TestoStato().startsWith(chiuso + "A: ")) << s.TestoStato().toStdString();
    EXPECT_TRUE(Log(FLogLevel::Info).contains(Prefisso() + "chiusa \u00abrete\u00bb: " + s.TestoStato().mid(chiuso.size())));

    // The next connection puts the view back alone.
    Ascolto altro;
    Rete("dopo", altro.Porta());
    ASSERT_EQ(s.Connetti("dopo"), std::nullopt);
    EXPECT_EQ(s.VistaB(), nullptr);
    EXPECT_TRUE(s.AreaTerminale()->isAncestorOf(s.Vista()));
}

TEST_F(PonteProva, ASideThatDoesNotOpenReleasesBothAndTellsWhich)
{
    CoppiaSocat linea;
    if (!linea.Problema().isEmpty())
        GTEST_SKIP() << linea.Problema().toStdString();
    int chiusa = 0;
    {
        Ascolto morto;
        chiusa = morto.Porta();
    }
    Ascolto peer;
    Rete("spenta", chiusa);
    Rete("viva", peer.Porta());
    Seriale("linea", linea);
    Connessione assente;
    assente.Nome = "assente";
    assente.Porta = "/nonesiste/tty0";
    assente.Salva(*settings);
    Connessione vuota;
    vuota.Nome = "vuota";
    vuota.Salva(*settings);
    SessioneTerminale& s = Nuova();

    // A fails: nothing was left open on B's side, which can still be opened by someone else.
    const auto a = s.ApriPonte("spenta", "linea");
    ASSERT_TRUE(a && a->startsWith("A non connessa: ")) << a.value_or("none").toStdString();
    EXPECT_EQ(s.TestoStato(), Prefisso() + *a);
    EXPECT_TRUE(Schermo().contains("[" + *a + "]"));
    EXPECT_TRUE(Log(FLogLevel::Error).contains(Prefisso() + "ponte " + *a));
    EXPECT_FALSE(s.Connessa());
    EXPECT_EQ(s.TrasportoB(), nullptr);

    // B fails: A, already open, is closed again (its peer sees the end).
    const auto b = s.ApriPonte("viva", "assente");
    ASSERT_TRUE(b && b->startsWith("B non connessa: ")) << b.value_or("none").toStdString();
    Capo capo = peer.Accetta();
    ASSERT_TRUE(capo.Valido());
    EXPECT_EQ(capo.Leggi(1), QByteArray());
    EXPECT_EQ(s.TestoStato(), Prefisso() + *b);
    EXPECT_FALSE(s.Connessa());

    // A record that cannot even make its transport: its message, shown and returned.
    const auto c = s.ApriPonte("linea", "vuota");
    ASSERT_TRUE(c.has_value());
    EXPECT_FALSE(c->isEmpty());
    EXPECT_TRUE(Schermo().contains("[" + *c + "]"));
    EXPECT_FALSE(s.Connessa());

    // And after all that the pair opens as a plain connection.
    ASSERT_EQ(s.Connetti("linea"), std::nullopt);
}

TEST_F(PonteProva, AfterAFloodTheNoticeOfALostSideComesBelowTheLastTraffic)
{
    Ascolto pa;
    Ascolto pb;
    Rete("a", pa.Porta());
    Rete("b", pb.Porta());
    SessioneTerminale& s = Nuova();
    ASSERT_EQ(s.ApriPonte("a", "b"), std::nullopt);
    Capo ca = pa.Accetta();
    Capo cb = pb.Accetta();
    ASSERT_TRUE(ca.Valido() && cb.Valido());

    // Far more than the columns hold, as fast as loopback takes it; A hangs up right after.
    const QByteArray flusso = NonStampabili(false).repeated(16 * 1024);
    QByteArray giunti;
    std::thread lettore([&] { giunti = cb.Leggi(flusso.size()); });
    ASSERT_TRUE(ca.Manda(flusso));
    ca.Chiudi();
    lettore.join();
    EXPECT_EQ(giunti.size(), flusso.size());
    ASSERT_TRUE(Entro([&] { return !s.Connessa(); }));

    // The display had caught up before the notice was written: nothing of the traffic follows it.
    QStringList righe = Righe(s.Vista());
    while (!righe.isEmpty() && righe.back().isEmpty())
        righe.removeLast();
    ASSERT_FALSE(righe.isEmpty());
    const QString chiuso = Prefisso() + "ponte chiuso \u00b7 ";
    ASSERT_TRUE(s.TestoStato().startsWith(chiuso)) << s.TestoStato().toStdString();
    EXPECT_EQ(righe.back(), "[" + s.TestoStato().mid(chiuso.size()) + "]");
    EXPECT_TRUE(righe.back().startsWith("[A: ")) << righe.back().toStdString();
    EXPECT_EQ(s.Ponte().DaAaB.load(), flusso.size());
}

TEST_F(PonteProva, ClosingReturnsWhileASideIsStuckSendingToAPeerThatReadsNothing)
{
    Ascolto pa;
    Ascolto pb;
    Rete("a", pa.Porta());
    Rete("b", pb.Porta());
    SessioneTerminale& s = Nuova();
    ASSERT_EQ(s.ApriPonte("a", "b"), std::nullopt);
    Capo ca = pa.Accetta();
    Capo cb = pb.Accetta();
    ASSERT_TRUE(ca.Valido() && cb.Valido());
    const int poco = 4096;
    setsockopt(cb.Fd(), SOL_SOCKET, SO_RCVBUF, &poco, sizeof poco);
    s.ImpostaEsadecimale(false);

    const qsizetype tanti = qsizetype(64) << 20;
    std::thread scrittore([&] { (void)ca.Manda(QByteArray(tanti, 'x')); });
    // B's peer reads nothing: forwarding stops, so A's count stands still below what A sends.
    std::int64_t prima = -1;
    bool fermo = false;
    for (int i = 0; i < 100 && !fermo; ++i) {
        Entro([] { return false; }, 200);
        const std::int64_t ora = s.Ponte().DaAaB.load();
        fermo = ora > 0 && ora == prima;
        prima = ora;
    }
    ASSERT_TRUE(fermo);
    ASSERT_LT(prima, tanti);

    s.Chiudi(QStringLiteral("disconnesso"));
    EXPECT_FALSE(s.Connessa());
    EXPECT_EQ(s.TestoStato(), Prefisso() + "disconnesso");
    ::shutdown(ca.Fd(), SHUT_RDWR);
    scrittore.join();
}

} // namespace
} // namespace Nivara
