// A session over a serial connection to a socat pseudo-terminal pair: bytes both ways, then the
// adapter is pulled out (socat killed) and the loss is told exactly once.

#include "SessioneProva.h"

#include "support/CoppiaSocat.h"

#include <QComboBox>
#include <QTest>

namespace Nivara {
namespace {

using FUI::FLogLevel;
using Test::CoppiaSocat;
using Test::SessioneProva;

class SessioneSeriale : public SessioneProva {
protected:
    // The saved serial record for side A of the pair.
    Connessione Seriale(const QString& nome, const CoppiaSocat& coppia)
    {
        Connessione c;
        c.Nome = nome;
        c.Tipo = QStringLiteral("Seriale");
        c.Porta = coppia.A();
        c.Baud = 115200;
        c.Formato = QStringLiteral("8N1");
        c.Invio = QStringLiteral("CR+LF");
        c.Lf = true;
        c.Salva(*settings);
        return c;
    }

    // Lets the UI thread run for a while without waiting on anything: late reports get their chance.
    static void Lascia(int ms)
    {
        Entro([] { return false; }, ms);
    }
};

TEST_F(SessioneSeriale, BytesGoBothWaysThenAPulledAdapterIsToldOnce)
{
    CoppiaSocat coppia;
    if (!coppia.Problema().isEmpty())
        GTEST_SKIP() << coppia.Problema().toStdString();
    auto voce = std::make_shared<Nivara::Test::VoceFinta>();
    SessioneTerminale::ImpostaVoce(voce);
    Seriale("banco", coppia);
    SessioneTerminale& s = Nuova(QStringLiteral("banco"));
    const QString via = coppia.A() + QStringLiteral(" 115200 8N1");

    ASSERT_EQ(s.Connetti("banco"), std::nullopt) << s.TestoStato().toStdString();
    EXPECT_EQ(s.TestoStato(), Prefisso() + "connesso: banco \u00b7 " + via);
    EXPECT_TRUE(Schermo().contains("[connesso a " + via + "]"));
    EXPECT_EQ(s.TitoloAutomatico(), "banco");

    // Device to screen: a bare LF starts the next line at the left edge (the record asks for CR LF),
    // also when the LF and the following text come in separate writes.
    s.Pulisci();
    ASSERT_TRUE(coppia.Scrivi("uno\n"));
    ASSERT_TRUE(Entro([&] { return Riga(0) == "uno"; })) << Schermo().toStdString();
    ASSERT_TRUE(coppia.Scrivi("\ndue> "));
    ASSERT_TRUE(Entro([&] { return Riga(2) == "due>"; })) << Schermo().toStdString();
    EXPECT_EQ(Riga(1), "");

    // Keys to device: Enter becomes CR LF; the assistant's text goes the same way.
    QTest::keyClicks(s.Vista(), "ls");
    QTest::keyClick(s.Vista(), Qt::Key_Return);
    EXPECT_EQ(coppia.Leggi(4), "ls\r\n");
    EXPECT_EQ(s.McpInvia("\u00e8 ok", true), "ok, mandati 6 byte");
    EXPECT_EQ(coppia.Leggi(7), "\xc3\xa8 ok\r\n");

    // A burst larger than the port's buffers arrives whole and in order, for the screen and the assistant.
    QByteArray blocco;
    for (int i = 0; i < 2000; ++i)
        blocco += "riga " + QByteArray::number(i) + "\n";
    s.McpLeggiUscita(0, ""); // what came before is taken away
    ASSERT_TRUE(coppia.Scrivi(blocco));
    ASSERT_TRUE(Entro([&] { return Schermo().contains("riga 1999"); })) << Schermo().right(400).toStdString();
    const QString letto = s.McpLeggiUscita(10000, "riga 1999\n");
    EXPECT_TRUE(letto.endsWith(QString::fromLatin1(blocco))) << letto.right(200).toStdString();
    EXPECT_EQ(letto.count("riga "), 2000);

    // The adapter is pulled out.
    coppia.Stacca();
    ASSERT_TRUE(Entro([&] { return !s.Connessa(); })) << s.TestoStato().toStdString();
    Lascia(1500); // longer than the port's watch period: a second report would have come by now
    const QString stato = s.TestoStato();
    ASSERT_TRUE(stato.startsWith(Prefisso()));
    const QString motivo = stato.mid(Prefisso().size());
    // The reading loop's end of data or the watch's missing node, whichever came first.
    EXPECT_TRUE(motivo == "la porta non da' piu' dati" || motivo == "la porta " + coppia.A() + " non c'e' piu'")
        << motivo.toStdString();
    EXPECT_EQ(Schermo().count("[" + motivo + "]"), 1) << Schermo().right(400).toStdString();
    const QStringList avvisi = Log(FLogLevel::Warning);
    EXPECT_EQ(avvisi, QStringList{Prefisso() + "\u00abbanco\u00bb: " + motivo});
    EXPECT_EQ(Log(FLogLevel::Info).filter("chiusa \u00abbanco\u00bb").size(), 1);
    EXPECT_EQ(voce->Detti(), (QStringList{"connesso a banco", "connessione banco persa"}));
    EXPECT_FALSE(s.ConnessioneA().has_value());
    EXPECT_TRUE(s.BarraComandi()->findChild<QComboBox*>()->isEnabled());

    // Nothing goes anywhere after the loss.
    QTest::keyClicks(s.Vista(), "perso");
    EXPECT_EQ(s.McpInvia("perso", true), QStringLiteral("sessione %1 non connessa").arg(s.Id()));
    EXPECT_EQ(s.TestoStato(), stato);
}

} // namespace
} // namespace Nivara
