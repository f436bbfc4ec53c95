// The command line under a terminal, and the connect button while a lost connection waits to come back,
// against a real loopback peer.

#include "SessioneProva.h"

#include "support/PeerLoopback.h"

#include "fonda/os/FFileIntero.h"
#include "shell/session/Riconnessione.h"
#include "shell/sessionview/RigaComando.h"
#include "terminal/view/FTerminaleBarraRicerca.h"
#include "terminal/view/FTerminaleVista.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace Nivara {
namespace {

using Test::Ascolto;
using Test::Capo;
using Test::SessioneProva;

class RigaComandoProva : public SessioneProva {
protected:
    QString Cartella() const { return QFileInfo(settings->Path()).absolutePath(); }
    QString File(const QString& nome) const { return RigaComando::FileStoria(Cartella(), nome); }

    // Connected to the peer, with the command line shown.
    RigaComando& Pronta(Ascolto& peer, Capo& capo, const QString& invio = QStringLiteral("CR+LF"))
    {
        Rete(QStringLiteral("banco"), peer.Porta(), invio);
        SessioneTerminale& s = Nuova(QStringLiteral("banco"));
        EXPECT_EQ(s.Connetti(QStringLiteral("banco")), std::nullopt);
        capo = peer.Accetta();
        EXPECT_TRUE(capo.Valido());
        s.MostraRigaComando(true);
        EXPECT_TRUE(s.RigaComandoVisibile());
        return *s.Riga();
    }

    static void Manda(QLineEdit* campo, const QString& testo)
    {
        campo->clear();
        QTest::keyClicks(campo, testo);
        QTest::keyClick(campo, Qt::Key_Return);
    }
};

TEST_F(RigaComandoProva, ALineGoesOutWholeWithTheRecordsEnterAndItsHistoryIsKeptPerConnection)
{
    Ascolto peer;
    Capo capo;
    RigaComando& riga = Pronta(peer, capo);
    QLineEdit* testo = riga.Testo();
    // Edited here: nothing goes out before Enter.
    QTest::keyClicks(testo, "AT+GMX");
    QTest::keyClick(testo, Qt::Key_Backspace);
    QTest::keyClicks(testo, "R");
    EXPECT_EQ(capo.Leggi(1, std::chrono::milliseconds(50)), QByteArray());
    QTest::keyClick(testo, Qt::Key_Return);
    EXPECT_EQ(capo.Leggi(8), "AT+GMR\r\n");
    EXPECT_TRUE(testo->text().isEmpty());
    Manda(testo, "uno");
    Manda(testo, "due");
    Manda(testo, "due"); // the same line again is one entry
    EXPECT_EQ(capo.Leggi(15), "uno\r\ndue\r\ndue\r\n");

    // Up and Down walk back and forth; past the newest, the line being written is back.
    QTest::keyClicks(testo, "bozza");
    const auto tasto = [&](Qt::Key k) {
        QTest::keyClick(testo, k);
        return testo->text();
    };
    EXPECT_EQ(tasto(Qt::Key_Up), "due");
    EXPECT_EQ(tasto(Qt::Key_Up), "uno");
    EXPECT_EQ(tasto(Qt::Key_Up), "AT+GMR");
    EXPECT_EQ(tasto(Qt::Key_Up), "AT+GMR");
    EXPECT_EQ(tasto(Qt::Key_Down), "uno");
    EXPECT_EQ(tasto(Qt::Key_Down), "due");
    EXPECT_EQ(tasto(Qt::Key_Down), "bozza");

    // Kept in its own file, mode 0600, read again by a new session on the same connection.
    const FONDA::FFileIntero::Stato stato = FONDA::FFileIntero::StatoDi(File(QStringLiteral("banco")));
    ASSERT_TRUE(stato.Regolare);
    EXPECT_EQ(stato.Permessi & 0777u, 0600u);
    EXPECT_EQ(Nivara::Test::ReadAll(File(QStringLiteral("banco"))), "AT+GMR\nuno\ndue\n");
    sessione->Termina();
    SessioneTerminale& altra = Nuova(QStringLiteral("banco"));
    altra.MostraRigaComando(true);
    EXPECT_EQ(altra.Riga()->Righe(), QStringList({"AT+GMR", "uno", "due"}));
    QTest::keyClick(altra.Riga()->Testo(), Qt::Key_Up);
    EXPECT_EQ(altra.Riga()->Testo()->text(), "due");
    // Not connected: refused, the line kept.
    Manda(altra.Riga()->Testo(), "perso?");
    EXPECT_TRUE(altra.Riga()->Messaggio().contains("non connessa")) << altra.Riga()->Messaggio().toStdString();
    EXPECT_EQ(altra.Riga()->Testo()->text(), "perso?");
}

TEST_F(RigaComandoProva, TheHistoryKeepsTheLast500Lines)
{
    QStringList molte;
    for (int i = 0; i < 510; ++i)
        molte << QStringLiteral("riga %1").arg(i);
    ASSERT_EQ(RigaComando::ScriviStoria(File(QStringLiteral("banco")), molte), std::nullopt);
    const QStringList lette = RigaComando::LeggiStoria(File(QStringLiteral("banco")));
    ASSERT_EQ(lette.size(), RigaComando::Storia);
    EXPECT_EQ(lette.front(), "riga 10");
    EXPECT_EQ(lette.back(), "riga 509");

    // One more sent: still 500, the oldest gone.
    Ascolto peer;
    Capo capo;
    RigaComando& riga = Pronta(peer, capo);
    Manda(riga.Testo(), "nuova");
    EXPECT_EQ(capo.Leggi(7), "nuova\r\n");
    const QStringList dopo = RigaComando::LeggiStoria(File(QStringLiteral("banco")));
    ASSERT_EQ(dopo.size(), RigaComando::Storia);
    EXPECT_EQ(dopo.front(), "riga 11");
    EXPECT_EQ(dopo.back(), "nuova");
    // A file far larger than 500 lines can be is not read.
    Nivara::Test::WriteAll(File(QStringLiteral("enorme")), QByteArray(RigaComando::Storia * RigaComando::LunghezzaRiga * 4 + 1000, 'x'));
    EXPECT_TRUE(RigaComando::LeggiStoria(File(QStringLiteral("enorme"))).isEmpty());
    QFile::remove(File(QStringLiteral("enorme")));
    // Nothing of the atomic write is left behind.
    EXPECT_EQ(QDir(QFileInfo(File(QStringLiteral("banco"))).absolutePath()).entryList(QDir::Files).size(), 1);
}

TEST_F(RigaComandoProva, HistoryFilesAreNamedSafelyOnePerConnection)
{
    const QString cartella = Cartella();
    const QRegularExpression sicuro(QStringLiteral("^[A-Za-z0-9_-]+-[0-9a-f]{12}\\.txt$"));
    const QStringList nomi{"banco", "a/b", "a_b", "../../etc/passwd", "Banco \u00e8 qui", "con\\barra", ".."};
    QSet<QString> file;
    for (const QString& nome : nomi) {
        const QFileInfo informazioni(RigaComando::FileStoria(cartella, nome));
        EXPECT_EQ(informazioni.absolutePath(), cartella + "/comandi") << nome.toStdString();
        EXPECT_TRUE(sicuro.match(informazioni.fileName()).hasMatch()) << informazioni.fileName().toStdString();
        file.insert(informazioni.fileName());
    }
    EXPECT_EQ(file.size(), nomi.size());
    // Names are one connection whatever their letter case.
    EXPECT_EQ(RigaComando::FileStoria(cartella, "Banco"), RigaComando::FileStoria(cartella, "banco"));
}

TEST_F(RigaComandoProva, TheHexFieldSendsTheBytesAsTheyAreAndRefusesOddDigits)
{
    Ascolto peer;
    Capo capo;
    RigaComando& riga = Pronta(peer, capo);
    QLineEdit* esa = riga.Esadecimale();
    Manda(esa, "01 03 00 00 00 0A C5 CD");
    EXPECT_EQ(capo.Leggi(8), QByteArray("\x01\x03\x00\x00\x00\x0A\xC5\xCD", 8));
    EXPECT_TRUE(riga.Messaggio().isEmpty());
    // A CR among them is a byte, not the record's Enter (CR+LF here).
    Manda(esa, "0D 80 ff");
    EXPECT_EQ(capo.Leggi(3), QByteArray("\x0D\x80\xFF", 3));
    EXPECT_EQ(capo.Leggi(1, std::chrono::milliseconds(50)), QByteArray());

    for (const char* rifiutato : {"01 3", "01 G1", "   "}) {
        Manda(esa, rifiutato);
        EXPECT_FALSE(riga.Messaggio().isEmpty()) << rifiutato;
        EXPECT_EQ(esa->text(), rifiutato); // kept, to be corrected
    }
    Manda(esa, "01 3");
    EXPECT_EQ(riga.Messaggio(), QString::fromUtf8("3 cifre, un numero dispari: ogni byte vuole due cifre esadecimali"));
    EXPECT_EQ(capo.Leggi(1, std::chrono::milliseconds(50)), QByteArray());
}

QAbstractButton* Pulsante(SessioneTerminale& s, const QString& testo)
{
    for (auto* b : s.BarraComandi()->findChildren<QPushButton*>())
        if (b->text() == testo)
            return b;
    return nullptr;
}

TEST_F(RigaComandoProva, CtrlShiftFFromEitherFieldOpensTheTerminalsSearch)
{
    Ascolto peer;
    Capo capo;
    RigaComando& riga = Pronta(peer, capo);
    SessioneTerminale& s = *static_cast<SessioneTerminale*>(riga.parentWidget());
    const auto aperta = [&] { return s.Vista()->BarraRicerca() && !s.Vista()->BarraRicerca()->isHidden(); };
    for (QLineEdit* campo : {riga.Testo(), riga.Esadecimale()}) {
        if (s.Vista()->BarraRicerca())
            s.Vista()->BarraRicerca()->hide();
        ASSERT_FALSE(aperta());
        campo->setText(QStringLiteral("AB"));
        QTest::keyClick(campo, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(aperta()) << campo->objectName().toStdString();
        EXPECT_EQ(campo->text(), QStringLiteral("AB")); // the key is not typed into the field
    }
}

TEST_F(RigaComandoProva, WhileALostConnectionWaitsTheButtonReadsAnnullaAndEndsTheWaiting)
{
    auto peer = std::make_unique<Ascolto>();
    Connessione c = Rete(QStringLiteral("rete"), peer->Porta());
    c.Riconnetti = true;
    c.Salva(*settings);
    SessioneTerminale& s = Nuova(QStringLiteral("rete"));
    s.Nucleo().RiconnessioneAutomatica().ImpostaSecondo(40);
    ASSERT_EQ(s.Connetti(QStringLiteral("rete")), std::nullopt);
    Capo capo = peer->Accetta();
    peer.reset();
    capo.Chiudi();
    ASSERT_TRUE(Entro([&] { return Pulsante(s, "Annulla") != nullptr && !s.Connessa(); }));
    ASSERT_TRUE(SulloSchermo(QString::fromUtf8("[riconnessione fra 1 s\u2026]")));
    ASSERT_TRUE(SulloSchermo(QString::fromUtf8("[riconnessione fra 2 s\u2026]")));
    Pulsante(s, "Annulla")->click();
    EXPECT_NE(Pulsante(s, "Connetti"), nullptr);
    EXPECT_FALSE(s.InCorso());
    EXPECT_FALSE(s.McpStato().contains("riconnessione"));
}

} // namespace
} // namespace Nivara
