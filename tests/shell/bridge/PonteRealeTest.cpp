// Bridges between real devices: two socat serial pairs with the far ends driven by the test, and a
// loopback TCP peer with a serial pair.

#include "PonteProva.h"

#include "shell/session/SchermoPonte.h"
#include "support/PeerLoopback.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <random>
#include <thread>

#include <sys/socket.h>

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
    // A quiet bridge rests its status timer (nothing new to show); the next chunk wakes it.
    ASSERT_NE(s.Ponte().Timer, nullptr);
    EXPECT_TRUE(Entro([&] { return !s.Ponte().Timer->isActive(); }, 3000));
    ASSERT_TRUE(uno.Scrivi(QByteArray(1, '\x01')));
    EXPECT_EQ(due.Leggi(1), QByteArray(1, '\x01'));
    const QString ancora = QStringLiteral(" \u00b7 A\u2192B %1 B \u00b7").arg(versoB.size() + 1);
    EXPECT_TRUE(Entro([&] { return s.TestoStato().contains(ancora); })) << s.TestoStato().toStdString();
    EXPECT_EQ(ByteMostrati(Colonna(s.Vista())), versoB + QByteArray(1, '\x01'));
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
    // Patience for a loaded machine: the columns format every byte of it meanwhile.
    std::thread lettore([&] { giunti = cb.Leggi(flusso.size(), std::chrono::seconds(60)); });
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

// Whole and level: every line of a column that holds something is a row of its own (the time stamp or the
// blank indent under it, never the tail of a wrapped row), its hex rows hold the bytes a row of that width
// takes (the last of a chunk fewer), and on every line exactly one column holds something.
class PonteColonne : public PonteProva {
protected:
    void Ordinate(SessioneTerminale& s, const QByteArray& daA, const QByteArray& daB);
};

void PonteColonne::Ordinate(SessioneTerminale& s, const QByteArray& daA, const QByteArray& daB)
{
    int larghezza = 0;
    for (auto* vista : {s.Vista(), s.VistaB()}) {
        std::lock_guard g(vista->Terminale().Blocco);
        larghezza = larghezza == 0 ? vista->Terminale().Colonne() : std::min(larghezza, vista->Terminale().Colonne());
    }
    const int perRiga = SchermoPonte::PerRiga(larghezza, true);
    SCOPED_TRACE(QStringLiteral("%1 columns, %2 bytes a row").arg(larghezza).arg(perRiga).toStdString());
    EXPECT_TRUE(Entro([&] {
        return ByteMostrati(Colonna(s.Vista())) == daA
               && ByteMostrati(Colonna(s.VistaB())) == daB;
    }));
    // The text ends with a line about the cursor, not a row.
    const auto righe = [](FONDA::RENDER::FTerminaleVista* vista) {
        QStringList tutte = Colonna(vista).split(u'\n');
        while (!tutte.isEmpty() && (tutte.back().isEmpty() || tutte.back().startsWith(u'[')))
            tutte.removeLast();
        return tutte;
    };
    const QStringList a = righe(s.Vista());
    const QStringList b = righe(s.VistaB());
    static const QRegularExpression riga(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d{3}( +\\+\\d+ms)?| {12}| {21}) ((?:[0-9A-F]{2} ){1,16})"));
    int piene = 0;
    for (int r = 0; r < std::max(a.size(), b.size()); ++r) {
        const QString sa = r < a.size() ? a[r].trimmed() : QString();
        const QString sb = r < b.size() ? b[r].trimmed() : QString();
        ASSERT_FALSE(!sa.isEmpty() && !sb.isEmpty()) << "line " << r << ": " << a[r].toStdString() << " | " << b[r].toStdString();
        const QStringList& colonna = sa.isEmpty() ? b : a;
        if (sa.isEmpty() && sb.isEmpty())
            continue;
        ++piene;
        const auto trovata = riga.match(colonna[r]);
        ASSERT_TRUE(trovata.hasMatch()) << "line " << r << ": " << colonna[r].toStdString();
        const int byte = int(trovata.captured(3).size() / 3);
        // A row short of perRiga ends its chunk: the next line starts another (or the other column's).
        const bool ultima = r + 1 >= colonna.size() || !colonna[r + 1].startsWith(QStringLiteral("             "));
        EXPECT_TRUE(byte == perRiga || (ultima && byte < perRiga)) << "line " << r << ": " << colonna[r].toStdString();
    }
    const int righeA = int(daA.size() + perRiga - 1) / perRiga;
    EXPECT_GE(piene, righeA);
}

TEST_F(PonteColonne, ChunksLongerThanAColumnStayWholeAndLevelAtTheStartAndAfterAShrinkAndAGrow)
{
    Ascolto pa;
    Ascolto pb;
    Rete("a", pa.Porta());
    Rete("b", pb.Porta());
    SessioneTerminale& s = Nuova();
    // The program's window at its first size: columns of about 69 cells.
    finestra->resize(1180, 720);
    QCoreApplication::processEvents();
    ASSERT_EQ(s.ApriPonte("a", "b"), std::nullopt);
    Capo ca = pa.Accetta();
    Capo cb = pb.Accetta();
    ASSERT_TRUE(ca.Valido() && cb.Valido());

    // At once, before the columns have taken their place on the screen: the first chunks.
    std::mt19937 caso(7);
    QByteArray daA;
    QByteArray daB;
    for (int i = 0; i < 6; ++i) {
        const QByteArray pezzo = NonStampabili(false).left(40 + int(caso() % 80));
        Capo& chi = i % 2 == 0 ? ca : cb;
        (i % 2 == 0 ? daA : daB) += pezzo;
        ASSERT_TRUE(chi.Manda(pezzo));
        (void)(i % 2 == 0 ? cb : ca).Leggi(pezzo.size());
    }
    {
        SCOPED_TRACE("first size");
        Ordinate(s, daA, daB);
    }
    // Through columns too narrow even for 8 bytes a row (cut there, not wrapped) and back.
    for (const QSize& dimensione : {QSize(560, 500), QSize(1800, 720), QSize(980, 600), QSize(1180, 720)}) {
        finestra->resize(dimensione);
        QCoreApplication::processEvents();
        Entro([] { return false; }, 300);
        if (dimensione.width() < 600)
            continue;
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(dimensione.width()).arg(dimensione.height()).toStdString());
        Ordinate(s, daA, daB);
    }
}

TEST_F(PonteProva, AClosedBridgeStaysABridgeAndF5OpensItAgainNotTheChosenConnection)
{
    Ascolto pa;
    Ascolto pb;
    Ascolto scelto;
    Rete("a", pa.Porta());
    Rete("b", pb.Porta());
    Rete("scelta", scelto.Porta());
    SessioneTerminale& s = Nuova("scelta");
    ASSERT_EQ(s.ConnessioneScelta(), "scelta");
    ASSERT_EQ(s.ApriPonte("a", "b"), std::nullopt);
    Capo ca = pa.Accetta();
    Capo cb = pb.Accetta();
    ASSERT_TRUE(ca.Valido() && cb.Valido());

    cb.Chiudi();
    ASSERT_TRUE(Entro([&] { return !s.Connessa(); }));
    EXPECT_EQ(s.TitoloAutomatico(), "a \u21c4 b \u00b7 ponte chiuso");
    EXPECT_TRUE(s.TestoStato().startsWith(Prefisso() + "ponte chiuso \u00b7 B: ")) << s.TestoStato().toStdString();
    EXPECT_NE(s.VistaB(), nullptr);

    // F5 (and the connect button, which it stands for) opens the same bridge again, off the UI thread.
    s.ConnettiOChiudi();
    EXPECT_FALSE(scelto.Accetta(std::chrono::milliseconds(300)).Valido());
    ASSERT_TRUE(Entro([&] { return s.Connessa(); }));
    EXPECT_NE(s.TrasportoB(), nullptr);
    EXPECT_EQ(s.TitoloAutomatico(), "a \u21c4 b");
    Capo ca2 = pa.Accetta();
    Capo cb2 = pb.Accetta();
    EXPECT_TRUE(ca2.Valido() && cb2.Valido());

    // A side that does not come back leaves the closed bridge as it was.
    ca2.Chiudi();
    ASSERT_TRUE(Entro([&] { return !s.Connessa(); }));
    {
        Ascolto morto;
        Rete("a", morto.Porta());
    }
    s.ConnettiOChiudi();
    ASSERT_TRUE(Entro([&] { return !s.InCorso(); }));
    EXPECT_FALSE(s.Connessa());
    EXPECT_FALSE(scelto.Accetta(std::chrono::milliseconds(300)).Valido());
    EXPECT_EQ(s.TitoloAutomatico(), "a \u21c4 b \u00b7 ponte chiuso");
    EXPECT_NE(s.VistaB(), nullptr);
}

// What A says while B is still connecting goes to B once B is in, whole and in order, and the window does
// not wait for B to take it: the bridge opens while B reads nothing (on loopback the kernel's buffers would
// take these bytes anyway; a slow serial B would not).
TEST_F(PonteProva, WhatASaidWhileBOpenedGoesToBWithoutHoldingTheWindow)
{
    QByteArray detto(900 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < detto.size(); ++i)
        detto[i] = static_cast<char>('a' + i % 26);
    Ascolto pa;
    Ascolto pb(0);
    const int piccolo = 4096;
    ASSERT_EQ(::setsockopt(pb.Fd(), SOL_SOCKET, SO_RCVBUF, &piccolo, sizeof piccolo), 0);
    // B's queue is full: its connect is answered only once the test makes room, after A has spoken.
    Capo occupa = pb.Collega();
    Rete("a", pa.Porta());
    Rete("b", pb.Porta());
    SessioneTerminale& s = Nuova();
    Sessione& nucleo = s.Nucleo();

    std::atomic<bool> aperto{false};
    std::atomic<bool> letto{false};
    QByteArray arrivato;
    Capo ca;
    std::thread pari([&] {
        ca = pa.Accetta();
        (void)ca.Manda(detto);
        for (int i = 0; i < 1000 && nucleo.Ponte().DaAaB.load() < detto.size(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        (void)pb.Accetta(); // the one that filled the queue
        Capo cb = pb.Accetta();
        // B reads nothing until the window has opened the bridge (or five seconds have gone by).
        for (int i = 0; i < 500 && !aperto.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        letto.store(true);
        arrivato = cb.Leggi(detto.size(), std::chrono::seconds(20));
    });
    const auto esito = s.ApriPonte("a", "b");
    const bool primaDiB = !letto.load();
    aperto.store(true);
    pari.join();
    ASSERT_EQ(esito, std::nullopt) << s.TestoStato().toStdString();
    EXPECT_TRUE(primaDiB) << "the bridge opened only once B had read";
    EXPECT_TRUE(arrivato == detto) << arrivato.size() << " of " << detto.size() << " bytes, in order";
    EXPECT_TRUE(s.Connessa());
    s.ConnettiOChiudi();
    EXPECT_FALSE(s.Connessa());
}

} // namespace
} // namespace Nivara

namespace Nivara {
namespace {

using Test::Ascolto;
using Test::Capo;

// Devices that greet the moment they are connected: A's greeting comes while B is still connecting, B's
// right after, and the bridge's columns come up only once both are in (as when the window is slow to lay
// them out). Each greeting reaches the other side and shows in its own column, once, level with the other.
TEST_F(PonteColonne, GreetingsSentAtConnectReachTheOtherSideAndShowInTheirColumns)
{
    const QByteArray ciaoA("ciao da A\r\n");
    const QByteArray ciaoB("ciao da B\r\n");
    Ascolto pa;
    Ascolto pb(0);
    // B's queue is full: its connect is answered only once the test makes room, after A has greeted.
    Capo occupa = pb.Collega();
    Rete("a", pa.Porta());
    Rete("b", pb.Porta());
    SessioneTerminale& s = Nuova();
    finestra->resize(1600, 900);
    QCoreApplication::processEvents();

    Sessione& nucleo = s.Nucleo();
    const auto contati = [&] {
        return nucleo.Ponte().DaAaB.load() == ciaoA.size() && nucleo.Ponte().DaBaA.load() == ciaoB.size();
    };
    QObject::disconnect(&nucleo, &Sessione::PonteAperto, &s, nullptr);
    QObject::connect(&nucleo, &Sessione::PonteAperto, &s, [&](const QString& a, const QString& b) {
        for (int i = 0; i < 1000 && !contati(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s.DueColonne(a, b);
    });

    Capo ca;
    Capo cb;
    std::thread pari([&] {
        ca = pa.Accetta();
        (void)ca.Manda(ciaoA);
        for (int i = 0; i < 1000 && nucleo.Ponte().DaAaB.load() < ciaoA.size(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        (void)pb.Accetta(); // the one that filled the queue
        cb = pb.Accetta();
        (void)cb.Manda(ciaoB);
    });
    const auto aperto = s.ApriPonte("a", "b");
    pari.join();
    ASSERT_EQ(aperto, std::nullopt) << s.TestoStato().toStdString();
    ASSERT_TRUE(ca.Valido() && cb.Valido());
    ASSERT_TRUE(contati());

    EXPECT_EQ(cb.Leggi(ciaoA.size(), std::chrono::seconds(3)), ciaoA);
    EXPECT_EQ(ca.Leggi(ciaoB.size(), std::chrono::seconds(3)), ciaoB);
    // Once the columns have taken their place on the screen.
    QCoreApplication::processEvents();
    Entro([] { return false; }, 300);
    Ordinate(s, ciaoA, ciaoB);
}

} // namespace
} // namespace Nivara
