// The automatic reconnection of a lost connection, driven through the session core with real peers: a TCP
// listener stopped and started again on the same port, and socat pseudo-terminals killed and started again
// under the same link name, or under another one that the adapter's stable name follows.

#include "shell/session/Riconnessione.h"
#include "shell/session/Sessione.h"

#include "AppNucleo.h"
#include "connections/record/Connessione.h"
#include "support/CartellaImpostazioni.h"
#include "support/Entro.h"
#include "support/PeerLoopback.h"
#include "support/TestFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace Nivara {
namespace {

using Test::Capo;
using Test::Entro;

QCoreApplication& App()
{
    return Nivara::Test::AppNucleo();
}

// A listener on 127.0.0.1 at a port of the test's choosing, so that the peer can come back where it was.
Capo AscoltaSu(int porta)
{
    Capo fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int si = 1;
    ::setsockopt(fd.Fd(), SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(porta));
    if (::bind(fd.Fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.Fd(), 8) != 0)
        return Capo();
    return fd;
}

// With the events flowing: the session's retries run on this thread.
Capo Accetta(const Capo& ascolto)
{
    pollfd p{ascolto.Fd(), POLLIN, 0};
    if (!Entro([&] { return ::poll(&p, 1, 0) > 0; }))
        return Capo();
    return Capo(::accept4(ascolto.Fd(), nullptr, nullptr, SOCK_CLOEXEC));
}

// The waits the notes announced, in order.
QList<int> Annunciate(const QString& schermo)
{
    QList<int> attese;
    static const QRegularExpression nota(QStringLiteral("\\[riconnessione fra (\\d+) s\u2026\\]"));
    for (auto trovata = nota.globalMatch(schermo); trovata.hasNext();)
        attese << trovata.next().captured(1).toInt();
    return attese;
}

class Riconnette : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        settings = cartella.Apri();
        sessione = std::make_unique<Sessione>(*settings);
        // A second of 40 ms: the whole sequence of waits in a few real seconds.
        sessione->RiconnessioneAutomatica().ImpostaSecondo(40);
    }
    void TearDown() override
    {
        if (sessione)
            sessione->Termina();
    }

    QString Schermo() const { return sessione->McpSchermo(Sessione::RigheStorico); }

    Connessione Tcp(int porta, bool riconnetti = true)
    {
        Connessione c;
        c.Nome = QStringLiteral("rete");
        c.Tipo = QStringLiteral("TCP");
        c.Host = QStringLiteral("127.0.0.1");
        c.Numero = porta;
        c.Riconnetti = riconnetti;
        c.Salva(*settings);
        return c;
    }

    Nivara::Test::CartellaImpostazioni cartella;
    std::unique_ptr<FONDA::FSettings> settings;
    std::unique_ptr<Sessione> sessione;
};

TEST(RiconnessioneAttese, DoubleFromOneSecondAndStayAtThirty)
{
    const QList<int> attese{1, 2, 4, 8, 16, 30, 30, 30};
    for (int i = 0; i < attese.size(); ++i)
        EXPECT_EQ(Riconnessione::Attesa(i + 1), attese[i]) << "attempt " << i + 1;
}

TEST_F(Riconnette, ANetworkSessionRetriesWithGrowingWaitsUntilThePeerIsBack)
{
    const int porta = Nivara::Test::PortaChiusa();
    Capo ascolto = AscoltaSu(porta);
    ASSERT_TRUE(ascolto.Valido());
    Tcp(porta);
    ASSERT_EQ(sessione->Connetti(QStringLiteral("rete")), std::nullopt);
    Capo capo = Accetta(ascolto);
    ASSERT_TRUE(capo.Valido());

    // The peer stops: its listener goes too, so every attempt is refused.
    ascolto.Chiudi();
    capo.Chiudi();
    ASSERT_TRUE(Entro([&] { return !sessione->Connessa(); }));
    EXPECT_TRUE(sessione->Persa());
    EXPECT_TRUE(sessione->InCorso()); // the connect button reads Annulla
    ASSERT_TRUE(Entro([&] { return Annunciate(Schermo()).size() >= 8; }, 20000)) << Schermo().toStdString();
    EXPECT_EQ(Annunciate(Schermo()).mid(0, 8), QList<int>({1, 2, 4, 8, 16, 30, 30, 30}));
    // The assistant's stato tells the waiting.
    EXPECT_TRUE(Entro([&] {
        return sessione->McpStato().contains(QRegularExpression(QStringLiteral("riconnessione fra \\d+ s \\(tentativo \\d+\\)")));
    })) << sessione->McpStato().toStdString();

    // Back on the same port: the next attempt connects and says so.
    ascolto = AscoltaSu(porta);
    ASSERT_TRUE(ascolto.Valido());
    capo = Accetta(ascolto);
    ASSERT_TRUE(capo.Valido());
    ASSERT_TRUE(Entro([&] { return sessione->Connessa(); }));
    EXPECT_TRUE(Entro([&] { return Schermo().contains(QStringLiteral("[riconnesso]")); }));
    EXPECT_FALSE(sessione->InCorso());
    EXPECT_FALSE(sessione->Persa());
    EXPECT_FALSE(sessione->McpStato().contains(QStringLiteral("riconnessione")));
    ASSERT_TRUE(capo.Manda("di nuovo\n"));
    EXPECT_TRUE(Entro([&] { return Schermo().contains(QStringLiteral("di nuovo")); }));

    // Lost once more: the waits start again from one second.
    const int prima = Annunciate(Schermo()).size();
    capo.Chiudi();
    ASSERT_TRUE(Entro([&] { return Annunciate(Schermo()).size() > prima; }));
    EXPECT_EQ(Annunciate(Schermo()).at(prima), 1);
    capo = Accetta(ascolto);
    ASSERT_TRUE(capo.Valido());
    EXPECT_TRUE(Entro([&] { return sessione->Connessa(); }));
}

TEST_F(Riconnette, AnnullaStopsTheRetriesAndOnlyALossStartsThem)
{
    const int porta = Nivara::Test::PortaChiusa();
    Capo ascolto = AscoltaSu(porta);
    ASSERT_TRUE(ascolto.Valido());
    Tcp(porta);

    // The user's own Disconnetti is no loss.
    ASSERT_EQ(sessione->Connetti(QStringLiteral("rete")), std::nullopt);
    Capo capo = Accetta(ascolto);
    sessione->Chiudi(QStringLiteral("disconnesso"));
    EXPECT_FALSE(sessione->InCorso());
    EXPECT_FALSE(sessione->InRiconnessione());

    // A loss starts the waiting; Annulla ends it, and no attempt follows.
    ASSERT_EQ(sessione->Connetti(QStringLiteral("rete")), std::nullopt);
    capo = Accetta(ascolto);
    ascolto.Chiudi();
    capo.Chiudi();
    ASSERT_TRUE(Entro([&] { return Annunciate(Schermo()).size() >= 2; }));
    sessione->Annulla();
    EXPECT_FALSE(sessione->InCorso());
    EXPECT_TRUE(Schermo().contains(QStringLiteral("[connessione annullata]")));
    const int annunciate = Annunciate(Schermo()).size();
    ascolto = AscoltaSu(porta);
    // Longer than the next two waits: an attempt left running would have connected by then.
    pollfd p{ascolto.Fd(), POLLIN, 0};
    for (int i = 0; i < 30; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ::usleep(20000);
    }
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "a retry came after Annulla";
    EXPECT_EQ(Annunciate(Schermo()).size(), annunciate);
    EXPECT_FALSE(sessione->Connessa());

    // A record that does not ask for it stays lost, as before.
    Tcp(porta, false);
    ASSERT_EQ(sessione->Connetti(QStringLiteral("rete")), std::nullopt);
    capo = Accetta(ascolto);
    ascolto.Chiudi();
    capo.Chiudi();
    ASSERT_TRUE(Entro([&] { return !sessione->Connessa(); }));
    EXPECT_TRUE(sessione->Persa());
    EXPECT_FALSE(sessione->InCorso());
    EXPECT_EQ(Annunciate(Schermo()).size(), annunciate);
}

// socat's two pseudo-terminals under links of the test's choosing; killed, as an adapter pulled out. Its
// links go with it, as udev removes a pulled adapter's node: a link left behind leads to whatever
// pseudo-terminal next takes the number, another test's among them.
class Socat {
public:
    ~Socat() { Stacca(); }
    bool Avvia(const QString& a, const QString& b)
    {
        a_ = a;
        b_ = b;
        processo_.start(QStringLiteral("socat"),
                        {QStringLiteral("pty,raw,echo=0,link=") + a, QStringLiteral("pty,raw,echo=0,link=") + b});
        if (!processo_.waitForStarted())
            return false;
        if (!Entro([&] { return QFileInfo::exists(a) && QFileInfo::exists(b); }))
            return false;
        fd_ = Capo(::open(QFile::encodeName(b).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        return fd_.Valido();
    }
    void Stacca()
    {
        fd_.Chiudi();
        if (processo_.state() == QProcess::NotRunning)
            return;
        processo_.kill();
        processo_.waitForFinished();
        QFile::remove(a_);
        QFile::remove(b_);
    }
    bool Manda(const QByteArray& dati) const { return ::write(fd_.Fd(), dati.constData(), dati.size()) == dati.size(); }

private:
    QProcess processo_;
    QString a_;
    QString b_;
    Capo fd_;
};

TEST_F(Riconnette, ASerialSessionReopensItsDeviceWhenItComesBack)
{
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        GTEST_SKIP() << "socat is not installed";
    Nivara::Test::TestFolder dev;
    const QString a = dev.File(QStringLiteral("ttyA"));
    const QString b = dev.File(QStringLiteral("ttyB"));
    auto socat = std::make_unique<Socat>();
    ASSERT_TRUE(socat->Avvia(a, b));
    Connessione c;
    c.Nome = QStringLiteral("banco");
    c.Porta = a;
    c.Riconnetti = true;
    c.Salva(*settings);
    ASSERT_EQ(sessione->Connetti(QStringLiteral("banco")), std::nullopt);

    socat->Stacca();
    ASSERT_TRUE(Entro([&] { return !sessione->Connessa() && sessione->InCorso(); }));
    EXPECT_TRUE(Entro([&] { return Schermo().contains(QStringLiteral("[riconnessione appena torna \u00ab") + a); }));
    EXPECT_TRUE(sessione->McpStato().contains(QStringLiteral("riconnessione appena torna")))
        << sessione->McpStato().toStdString();
    socat = std::make_unique<Socat>();
    ASSERT_TRUE(socat->Avvia(a, b));
    ASSERT_TRUE(Entro([&] { return sessione->Connessa(); }));
    EXPECT_TRUE(Entro([&] { return Schermo().contains(QStringLiteral("[riconnesso]")); }));
    EXPECT_EQ(sessione->ConnessioneA()->Porta, a);
    ASSERT_TRUE(socat->Manda("dal banco\r\n"));
    EXPECT_TRUE(Entro([&] { return Schermo().contains(QStringLiteral("dal banco")); }));
}

TEST_F(Riconnette, ASerialSessionFollowsItsAdapterByItsStableName)
{
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        GTEST_SKIP() << "socat is not installed";
    Nivara::Test::TestFolder dev;
    ASSERT_TRUE(QDir(dev.Path()).mkdir(QStringLiteral("by-id")));
    const QString byId = dev.File(QStringLiteral("by-id"));
    const QString stabile = byId + QStringLiteral("/usb-Banco_Adattatore_1234-if00-port0");
    sessione->RiconnessioneAutomatica().ImpostaCartellaById(byId);
    auto socat = std::make_unique<Socat>();
    ASSERT_TRUE(socat->Avvia(dev.File(QStringLiteral("ttyUSB0")), dev.File(QStringLiteral("altro0"))));
    ASSERT_TRUE(QFile::link(dev.File(QStringLiteral("ttyUSB0")), stabile));
    Connessione c;
    c.Nome = QStringLiteral("banco");
    c.Porta = dev.File(QStringLiteral("ttyUSB0"));
    c.Riconnetti = true;
    c.Salva(*settings);
    ASSERT_EQ(sessione->Connetti(QStringLiteral("banco")), std::nullopt);

    // Pulled out: the device and its stable name go, as udev removes them.
    socat->Stacca();
    QFile::remove(stabile);
    ASSERT_TRUE(Entro([&] { return !sessione->Connessa() && sessione->InCorso(); }));

    // Plugged in again it comes back under another device name, the stable name leading to it.
    socat = std::make_unique<Socat>();
    ASSERT_TRUE(socat->Avvia(dev.File(QStringLiteral("ttyUSB1")), dev.File(QStringLiteral("altro1"))));
    EXPECT_FALSE(sessione->Connessa());
    ASSERT_TRUE(QFile::link(dev.File(QStringLiteral("ttyUSB1")), stabile));
    ASSERT_TRUE(Entro([&] { return sessione->Connessa(); }));
    EXPECT_EQ(sessione->ConnessioneA()->Porta, stabile);
    EXPECT_TRUE(Entro([&] { return Schermo().contains(QStringLiteral("[riconnesso]")); }));
    ASSERT_TRUE(socat->Manda("adattatore\r\n"));
    EXPECT_TRUE(Entro([&] { return Schermo().contains(QStringLiteral("adattatore")); }));

    // Lost again, it is waited for under both names, and found under its first one too.
    socat->Stacca();
    QFile::remove(stabile);
    ASSERT_TRUE(Entro([&] { return !sessione->Connessa() && sessione->InCorso(); }));
    socat = std::make_unique<Socat>();
    ASSERT_TRUE(socat->Avvia(dev.File(QStringLiteral("ttyUSB0")), dev.File(QStringLiteral("altro2"))));
    ASSERT_TRUE(Entro([&] { return sessione->Connessa(); }));
    EXPECT_EQ(sessione->ConnessioneA()->Porta, dev.File(QStringLiteral("ttyUSB0")));
}

TEST(RiconnessioneNomi, TheStableNameIsTheLinkToTheSameDevice)
{
    Nivara::Test::TestFolder dev;
    ASSERT_TRUE(QDir(dev.Path()).mkdir(QStringLiteral("by-id")));
    const QString byId = dev.File(QStringLiteral("by-id"));
    Nivara::Test::WriteAll(dev.File(QStringLiteral("ttyUSB0")), "x");
    Nivara::Test::WriteAll(dev.File(QStringLiteral("ttyUSB1")), "x");
    ASSERT_TRUE(QFile::link(dev.File(QStringLiteral("ttyUSB1")), byId + QStringLiteral("/usb-A-if00")));
    ASSERT_TRUE(QFile::link(dev.File(QStringLiteral("ttyUSB0")), byId + QStringLiteral("/usb-B-if00")));
    EXPECT_EQ(Riconnessione::NomeStabile(dev.File(QStringLiteral("ttyUSB0")), byId), byId + QStringLiteral("/usb-B-if00"));
    // Named by its stable name already: that name.
    EXPECT_EQ(Riconnessione::NomeStabile(byId + QStringLiteral("/usb-A-if00"), byId), byId + QStringLiteral("/usb-A-if00"));
    // A device without one, a device that is not there, no folder.
    Nivara::Test::WriteAll(dev.File(QStringLiteral("ttyS0")), "x");
    EXPECT_EQ(Riconnessione::NomeStabile(dev.File(QStringLiteral("ttyS0")), byId), QString());
    EXPECT_EQ(Riconnessione::NomeStabile(dev.File(QStringLiteral("ttyS9")), byId), QString());
    EXPECT_EQ(Riconnessione::NomeStabile(dev.File(QStringLiteral("ttyUSB0")), dev.File(QStringLiteral("nessuna"))),
              QString());
}

} // namespace
} // namespace Nivara
