#include "transport/tcp/TrasportoTcp.h"

#include "support/PeerLoopback.h"
#include "support/RisolutoreFermo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace Nivara {
namespace {

using namespace Nivara::Test;

// The program's texts for the system errors these cases meet.
QString Sistema(int errore)
{
    if (errore == ECONNREFUSED)
        return QStringLiteral("connessione rifiutata");
    if (errore == ECONNRESET)
        return QStringLiteral("connessione chiusa dall'altra parte");
    ADD_FAILURE() << "no text for " << errore;
    return QString();
}

class TrasportoTcpTest : public ::testing::Test {
protected:
    std::unique_ptr<TrasportoTcp> Nuovo(const QString& host, int porta)
    {
        auto t = std::make_unique<TrasportoTcp>(host, porta);
        t->SetRicevuti([this](const char* d, int n) { raccolta.Ricevuti(d, n); });
        t->SetChiuso([this](const QString& m) { raccolta.Chiuso(m); });
        return t;
    }

    Ascolto ascolto;
    Raccolta raccolta;
    const Risorse prima = Quiete();
};

TEST_F(TrasportoTcpTest, ApreScambiaEChiudeSenzaLasciareNulla)
{
    // "localhost" may resolve to ::1 first, where nobody listens: the next address is tried.
    auto t = Nuovo(QStringLiteral("localhost"), ascolto.Porta());
    EXPECT_EQ(t->Nome(), QStringLiteral("TCP localhost:") + QString::number(ascolto.Porta()));
    EXPECT_FALSE(t->Interattivo());
    ASSERT_TRUE(t->Apri()) << t->Errore().toStdString();
    Capo peer = ascolto.Accetta();
    ASSERT_TRUE(peer.Valido());
    EXPECT_TRUE(Infine([] { return ThreadChiamato("NIVARA rete"); }));

    ASSERT_TRUE(peer.Manda(QByteArray("ciao\x00\xFF", 6)));
    EXPECT_TRUE(raccolta.AttendiDati([](const QByteArray& d) { return d.size() == 6; }));
    EXPECT_EQ(raccolta.Dati(), QByteArray("ciao\x00\xFF", 6));
    ASSERT_TRUE(t->Invia("salve\r", 6));
    EXPECT_EQ(peer.Leggi(6), QByteArray("salve\r"));

    t->Chiudi();
    EXPECT_TRUE(Infine([] { return !ThreadChiamato("NIVARA rete"); })); // joined by Chiudi
    t->Chiudi();
    EXPECT_TRUE(peer.Leggi(1).isEmpty()); // the far end sees the end
    EXPECT_FALSE(t->Apri()) << "an ended transport is not reopened";
    EXPECT_TRUE(raccolta.Motivi().empty());

    t.reset();
    peer.Chiudi();
    EXPECT_TRUE(TornaA(prima));
}

TEST_F(TrasportoTcpTest, ConnessioneRifiutataDaIlMessaggioDelSistema)
{
    const int porta = Ascolto().Porta(); // closed again: nobody listens there
    auto t = Nuovo(QStringLiteral("127.0.0.1"), porta);
    EXPECT_FALSE(t->Apri());
    EXPECT_EQ(t->Errore(), Sistema(ECONNREFUSED));
    EXPECT_FALSE(t->Invia("x", 1));
    EXPECT_EQ(t->Errore(), Sistema(ECONNREFUSED));
    t->Chiudi();
    t->Chiudi();
    t.reset();
    EXPECT_TRUE(raccolta.Dati().isEmpty());
    EXPECT_TRUE(raccolta.Motivi().empty());
    EXPECT_TRUE(TornaA(prima));
}

TEST_F(TrasportoTcpTest, InviaPrimaDiApriEDopoChiudiNonTocca)
{
    auto t = Nuovo(QStringLiteral("127.0.0.1"), ascolto.Porta());
    t->Chiudi(); // before Apri: nothing to do
    EXPECT_FALSE(t->Invia("x", 1));
    ASSERT_TRUE(t->Apri());
    Capo peer = ascolto.Accetta();
    t->Chiudi();
    EXPECT_FALSE(t->Invia("x", 1));
    EXPECT_TRUE(t->Errore().isEmpty());
}

TEST_F(TrasportoTcpTest, LaFineDalServerDaUnSoloChiusoConIlMotivo)
{
    struct Caso {
        bool reset;
        QString motivo;
    };
    for (const Caso& caso : {Caso{false, QStringLiteral("connessione chiusa dal server")},
                             Caso{true, Sistema(ECONNRESET)}}) {
        SCOPED_TRACE(caso.reset ? "reset" : "orderly close");
        Raccolta fine;
        auto t = std::make_unique<TrasportoTcp>(QStringLiteral("127.0.0.1"), ascolto.Porta());
        t->SetRicevuti([&](const char* d, int n) { fine.Ricevuti(d, n); });
        t->SetChiuso([&](const QString& m) { fine.Chiuso(m); });
        ASSERT_TRUE(t->Apri());
        Capo peer = ascolto.Accetta();
        ASSERT_TRUE(peer.Manda("x"));
        ASSERT_TRUE(fine.AttendiContiene("x"));
        if (caso.reset)
            peer.Resetta();
        else
            peer.Chiudi();
        ASSERT_TRUE(fine.AttendiChiuso());
        EXPECT_TRUE(Infine([] { return !ThreadChiamato("NIVARA rete"); }));
        EXPECT_EQ(fine.Motivi(), std::vector<QString>{caso.motivo});
        if (caso.reset) {
            // A failed write is reported, and the transport stays as it was.
            EXPECT_FALSE(t->Invia("y", 1));
            EXPECT_FALSE(t->Errore().isEmpty());
        }
        t->Chiudi();
        EXPECT_EQ(fine.Motivi().size(), 1u);
    }
    EXPECT_TRUE(TornaA(prima));
}

TEST_F(TrasportoTcpTest, ChiudiDaUnAltroThreadFermaLaLetturaSenzaChiuso)
{
    auto t = Nuovo(QStringLiteral("127.0.0.1"), ascolto.Porta());
    ASSERT_TRUE(t->Apri());
    Capo peer = ascolto.Accetta();
    ASSERT_TRUE(Infine([] { return ThreadChiamato("NIVARA rete"); })); // blocked in its read now
    std::thread([&] { t->Chiudi(); }).join();
    EXPECT_TRUE(Infine([] { return !ThreadChiamato("NIVARA rete"); }));
    EXPECT_TRUE(peer.Leggi(1).isEmpty());
    EXPECT_TRUE(raccolta.Motivi().empty());
    t.reset();
    peer.Chiudi();
    EXPECT_TRUE(TornaA(prima));
}

TEST_F(TrasportoTcpTest, ChiudiDallaRicezioneNonSiBloccaENonConsegnaAltro)
{
    auto t = Nuovo(QStringLiteral("127.0.0.1"), ascolto.Porta());
    std::atomic<int> pezzi{0};
    t->SetRicevuti([&](const char*, int) {
        ++pezzi;
        t->Chiudi();
    });
    ASSERT_TRUE(t->Apri());
    Capo peer = ascolto.Accetta();
    // Many pieces' worth at once, most of it taken by one read: nothing comes after the piece that closed.
    (void)peer.Manda(QByteArray(64 * 1024, 'a'));
    EXPECT_TRUE(peer.Leggi(1).isEmpty()); // the connection ended from within the callback
    EXPECT_TRUE(Infine([] { return !ThreadChiamato("NIVARA rete"); }));
    EXPECT_EQ(pezzi.load(), 1);
    EXPECT_FALSE(t->Invia("b", 1));
    t.reset();
    peer.Chiudi();
    EXPECT_TRUE(raccolta.Motivi().empty());
    EXPECT_TRUE(TornaA(prima));
}

TEST_F(TrasportoTcpTest, RilasciatoDentroChiusoNonLasciaNulla)
{
    auto t = Nuovo(QStringLiteral("127.0.0.1"), ascolto.Porta());
    std::atomic<bool> rilasciato{false};
    t->SetChiuso([&](const QString&) {
        t.reset();
        rilasciato = true;
    });
    ASSERT_TRUE(t->Apri());
    ascolto.Accetta().Chiudi();
    ASSERT_TRUE(Infine([&] { return rilasciato.load(); }));
    EXPECT_TRUE(TornaA(prima)) << "the thread ends by itself";
}

// With a receiver slower than the far end as well as a fast one, every byte arrives once, in order, in
// pieces of at most 4096 bytes, and the far end's close is told only after the last of them.
TEST_F(TrasportoTcpTest, UnaRafficaArrivaInteraInOrdineInPezziDa4096AlPiuPrimaDellaFine)
{
    QByteArray raffica((3 << 20) + 4321, '\0');
    for (qsizetype i = 0; i < raffica.size(); ++i)
        raffica[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    for (const bool lento : {false, true}) {
        SCOPED_TRACE(lento ? "slow receiver" : "fast receiver");
        Raccolta arrivo;
        std::atomic<qsizetype> primaDellaFine{-1};
        int chiamate = 0; // on the reading thread only
        auto t = std::make_unique<TrasportoTcp>(QStringLiteral("127.0.0.1"), ascolto.Porta());
        t->SetRicevuti([&](const char* d, int n) {
            if (lento && ++chiamate % 32 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            arrivo.Ricevuti(d, n);
        });
        t->SetChiuso([&](const QString& m) {
            primaDellaFine = arrivo.Dati().size();
            arrivo.Chiuso(m);
        });
        ASSERT_TRUE(t->Apri());
        Capo peer = ascolto.Accetta();
        ASSERT_TRUE(peer.Manda(raffica));
        peer.Chiudi();
        ASSERT_TRUE(arrivo.AttendiChiuso());
        EXPECT_EQ(arrivo.Motivi(), std::vector<QString>{QStringLiteral("connessione chiusa dal server")});
        EXPECT_EQ(primaDellaFine.load(), raffica.size());
        EXPECT_TRUE(arrivo.Dati() == raffica);
        for (int pezzo : arrivo.Pezzi())
            ASSERT_TRUE(pezzo >= 1 && pezzo <= 4096) << pezzo;
        t.reset();
    }
    EXPECT_TRUE(TornaA(prima));
}

// The two stops that come from the receiver's side: Chiudi from another thread while the receiver is
// inside a piece during a flood, and a receiver that fails while the far end stays silent.
TEST_F(TrasportoTcpTest, SiFermaColRicevitoreDentroUnPezzoOInErrore)
{
    {
        SCOPED_TRACE("Chiudi while the receiver holds a piece of a flood");
        std::promise<void> dentro;
        std::promise<void> esci;
        std::atomic<int> pezzi{0};
        auto t = Nuovo(QStringLiteral("127.0.0.1"), ascolto.Porta());
        t->SetRicevuti([&, attesa = esci.get_future().share()](const char*, int) {
            if (++pezzi == 1) {
                dentro.set_value();
                attesa.wait();
            }
        });
        ASSERT_TRUE(t->Apri());
        Capo peer = ascolto.Accetta();
        // More than the socket's buffers hold; the far end's writes end with an error once the transport goes.
        std::thread mittente([&] { (void)peer.Manda(QByteArray(8 << 20, 'a')); });
        dentro.get_future().wait();
        std::thread chiude([&] { t->Chiudi(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // Chiudi is waiting for the piece now
        esci.set_value();
        chiude.join();
        EXPECT_EQ(pezzi.load(), 1);
        EXPECT_TRUE(raccolta.Motivi().empty());
        t.reset();
        mittente.join();
    }
    {
        SCOPED_TRACE("the receiver throws while the far end stays silent");
        auto t = std::make_unique<TrasportoTcp>(QStringLiteral("127.0.0.1"), ascolto.Porta());
        t->SetRicevuti([](const char*, int) { throw std::runtime_error("ricevitore rotto"); });
        t->SetChiuso([&](const QString& m) { raccolta.Chiuso(m); });
        ASSERT_TRUE(t->Apri());
        Capo peer = ascolto.Accetta();
        ASSERT_TRUE(peer.Manda("x"));
        ASSERT_TRUE(raccolta.AttendiChiuso());
        EXPECT_EQ(raccolta.Motivi(), std::vector<QString>{QStringLiteral("ricevitore rotto")});
        // The reading thread ends although the far end keeps the connection open.
        EXPECT_TRUE(Infine([] { return !ThreadChiamato("NIVARA rete"); }));
        t.reset();
    }
    EXPECT_TRUE(TornaA(prima));
}

TEST_F(TrasportoTcpTest, InviiDaPiuThreadNonSiMescolano)
{
    constexpr int Thread = 4, Invii = 40, Blocco = 16384;
    auto t = Nuovo(QStringLiteral("127.0.0.1"), ascolto.Porta());
    ASSERT_TRUE(t->Apri());
    Capo peer = ascolto.Accetta();
    QByteArray arrivati;
    std::thread lettore([&] { arrivati = peer.Leggi(qsizetype{Thread} * Invii * Blocco); });
    std::vector<std::thread> mittenti;
    std::atomic<int> falliti{0};
    for (int k = 0; k < Thread; ++k)
        mittenti.emplace_back([&, k] {
            const QByteArray blocco(Blocco, static_cast<char>('A' + k));
            for (int i = 0; i < Invii; ++i)
                if (!t->Invia(blocco.constData(), Blocco))
                    ++falliti;
        });
    for (auto& m : mittenti)
        m.join();
    lettore.join();
    EXPECT_EQ(falliti.load(), 0);
    ASSERT_EQ(arrivati.size(), qsizetype{Thread} * Invii * Blocco);
    int perThread[Thread] = {};
    for (qsizetype inizio = 0; inizio < arrivati.size(); inizio += Blocco) {
        const QByteArray blocco = arrivati.mid(inizio, Blocco);
        ASSERT_EQ(blocco.count(blocco[0]), Blocco) << "a call's bytes were split at " << inizio;
        ++perThread[blocco[0] - 'A'];
    }
    for (int n : perThread)
        EXPECT_EQ(n, Invii);
}

// The one slow test: a listener whose queue is full drops the SYN, so the connect is never answered, and a
// name whose resolution hangs; both run out the same limit, side by side. The hung resolver's thread stays
// until the resolver answers, holding nothing of the transport.
// The write that never waits: what the socket takes goes out; a peer that reads nothing fills it and the
// call then answers -1 at once instead of blocking; before Apri and after Chiudi it touches nothing.
TEST_F(TrasportoTcpTest, InviaSubitoPrendeQuelCheLaPresaAccettaESenzaAttendere)
{
    auto t = Nuovo(QStringLiteral("127.0.0.1"), ascolto.Porta());
    EXPECT_EQ(t->InviaSubito("x", 1), -1);
    ASSERT_TRUE(t->Apri()) << t->Errore().toStdString();
    Capo peer = ascolto.Accetta();
    ASSERT_TRUE(peer.Valido());
    EXPECT_EQ(t->InviaSubito("tasto", 5), 5);
    EXPECT_EQ(peer.Leggi(5), QByteArray("tasto"));

    const QByteArray blocco(64 * 1024, 'z');
    qsizetype presi = 0;
    qsizetype ultimo = 0;
    for (int i = 0; i < 10000 && (ultimo = t->InviaSubito(blocco.constData(), int(blocco.size()))) > 0; ++i)
        presi += ultimo;
    EXPECT_EQ(ultimo, -1) << "the socket never filled";
    EXPECT_GT(presi, 0);
    // Invia still takes the blocking way, and what was taken arrives whole.
    std::thread lettore([&] { EXPECT_EQ(peer.Leggi(presi + 3, std::chrono::seconds(30)).size(), presi + 3); });
    EXPECT_TRUE(t->Invia("fin", 3));
    lettore.join();
    t->Chiudi();
    EXPECT_EQ(t->InviaSubito("x", 1), -1);
}

TEST_F(TrasportoTcpTest, NessunaRispostaEntroIlLimite)
{
    AscoltoMuto pieno;
    const Risorse adesso = Quiete();
    RisolutoreFermo fermo;
    auto muto = Nuovo(QStringLiteral("127.0.0.1"), pieno.Porta());
    auto lento = Nuovo(QStringLiteral("nivara-lento.invalid"), pieno.Porta());
    auto aperto = std::async(std::launch::async, [&] { return lento->Apri(); });
    EXPECT_FALSE(muto->Apri());
    EXPECT_EQ(muto->Errore(), QStringLiteral("nessuna risposta in 10 s"));
    EXPECT_FALSE(aperto.get());
    EXPECT_EQ(lento->Errore(), QStringLiteral("nessuna risposta in 10 s"));
    EXPECT_EQ(fermo.Fermi(), 1);
    muto.reset();
    lento.reset();
    fermo.Libera();
    EXPECT_TRUE(raccolta.Dati().isEmpty());
    EXPECT_TRUE(raccolta.Motivi().empty());
    EXPECT_TRUE(TornaA(adesso));
}

// Annulla from another thread wakes an Apri waiting on a silent far end or on a hung resolver at once, and
// one that comes before Apri makes it fail at once; a Chiudi before Apri still leaves it usable (above).
TEST_F(TrasportoTcpTest, AnnullaFermaSubitoUnApriCheAttende)
{
    Ascolto pieno(0);
    Capo occupa = pieno.Collega();
    const Risorse adesso = Quiete();
    RisolutoreFermo fermo;
    struct Caso {
        const char* perche;
        QString host;
        bool prima;
    };
    for (const Caso& caso : {Caso{"silent far end", QStringLiteral("127.0.0.1"), false},
                             Caso{"hung resolver", QStringLiteral("nivara-lento.invalid"), false},
                             Caso{"before Apri", QStringLiteral("127.0.0.1"), true}}) {
        SCOPED_TRACE(caso.perche);
        auto t = Nuovo(caso.host, pieno.Porta());
        if (caso.prima)
            t->Annulla();
        auto aperto = std::async(std::launch::async, [&] { return t->Apri(); });
        if (!caso.prima) {
            if (caso.host != QLatin1String("127.0.0.1"))
                ASSERT_TRUE(Infine([&] { return fermo.Fermi() == 1; }));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50)); // into the connect's wait
            t->Annulla();
        }
        EXPECT_FALSE(aperto.get());
        EXPECT_EQ(t->Errore(), QStringLiteral("tentativo annullato"));
        t.reset();
    }
    fermo.Libera();
    EXPECT_TRUE(raccolta.Motivi().empty());
    EXPECT_TRUE(TornaA(adesso));
}

} // namespace
} // namespace Nivara
