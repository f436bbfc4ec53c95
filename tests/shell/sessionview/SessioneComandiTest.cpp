// The session's commands, keys, names and the operations the assistant calls.

#include "SessioneProva.h"

#include "support/PeerLoopback.h"

#include "shell/look/TemiColori.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

namespace Nivara {
namespace {

using Test::Ascolto;
using Test::Capo;
using Test::SessioneProva;

QByteArray Arrivati(const Capo& capo, qsizetype quanti)
{
    return capo.Leggi(quanti);
}
using FUI::FLogLevel;

class SessioneConnessa : public SessioneProva {
protected:
    void Connetti(const QString& invio = QStringLiteral("CR+LF"))
    {
        Rete("banco", peer.Porta(), invio, false, true);
        Nuova();
        ASSERT_EQ(sessione->Connetti("banco"), std::nullopt);
        capo = peer.Accetta();
        ASSERT_TRUE(capo.Valido());
    }
    // Nothing else came before the marker: what the session sent up to it.
    QByteArray FinoAlSegno()
    {
        EXPECT_EQ(sessione->McpInvia("#", false), "ok, mandati 1 byte");
        return capo.LeggiFino("#");
    }
    void Premi(int tasto, Qt::KeyboardModifiers modificatori = Qt::NoModifier)
    {
        QTest::keyClick(sessione->Vista(), static_cast<Qt::Key>(tasto), modificatori);
    }

    Ascolto peer;
    Capo capo;
};

TEST_F(SessioneProva, AssistantOperationsOnASessionWithoutConnection)
{
    SessioneTerminale& s = Nuova();
    const QString n = QString::number(s.Id());
    const QString misura =
        QStringLiteral("%1x%2").arg(s.Terminale().Colonne()).arg(s.Terminale().Righe());
    struct Caso {
        const char* chiamata;
        std::function<QString()> fai;
        QString atteso;
    };
    const std::vector<Caso> casi = {
        {"stato", [&] { return s.McpStato(); }, "sessione " + n + ": non connessa; terminale " + misura},
        {"connetti", [&] { return s.McpConnetti("nessuna"); }, "connessione \u00abnessuna\u00bb non trovata"},
        {"disconnetti", [&] { return s.McpDisconnetti(); }, "ok, non era connessa"},
        {"invia", [&] { return s.McpInvia("ls", true); }, "sessione " + n + " non connessa"},
        {"tasto", [&] { return s.McpTasto("esc"); }, "sessione " + n + " non connessa"},
        {"tasto ignoto", [&] { return s.McpTasto("nessuno"); }, "sessione " + n + " non connessa"},
        {"leggi", [&] { return s.McpLeggiUscita(0, ""); }, "(sessione " + n + " non connessa)"},
        {"pulisci", [&] { return s.McpPulisci(); }, "ok"},
        {"staccata", [&] {
             s.ImpostaStaccata(true);
             return s.McpStato();
         }, "sessione " + n + ": non connessa; terminale " + misura + "; in una finestra sua"},
    };
    for (const Caso& caso : casi)
        EXPECT_EQ(caso.fai(), caso.atteso) << caso.chiamata;
}

TEST_F(SessioneConnessa, AssistantOperationsOnATcpConnection)
{
    Connetti();
    SessioneTerminale& s = *sessione;
    const QString n = QString::number(s.Id());
    const QString via = QStringLiteral("127.0.0.1:%1").arg(peer.Porta());
    const QString misura = QStringLiteral("%1x%2").arg(s.Terminale().Colonne()).arg(s.Terminale().Righe());

    EXPECT_EQ(s.McpStato(), "sessione " + n + ": connessa a \u00abbanco\u00bb: TCP " + via + "; terminale " + misura +
                                "; invio=CR+LF eco=False lf->crlf=True");
    EXPECT_EQ(s.McpInvia("ciao", true), "ok, mandati 5 byte"); // counted before the Enter translation
    EXPECT_EQ(Arrivati(capo, 6), "ciao\r\n");
    EXPECT_EQ(s.McpInvia("\u00e8", false), "ok, mandati 2 byte");
    EXPECT_EQ(Arrivati(capo, 2), "\u00e8");

    struct Tasto {
        const char* nome;
        QByteArray byte; // empty: unknown
    };
    const std::vector<Tasto> tasti = {
        {" Ctrl + C ", "\x03"}, {"ctrl+]", "\x1d"}, {"CTRL+a", "\x01"},  {"su", "\x1b[A"},
        {"Down", "\x1b[B"},     {"gi\u00f9", "\x1b[B"}, {"F12", "\x1b[24~"}, {"f1", "\x1bOP"},
        {"tab", "\t"},          {"esc", "\x1b"},     {"invio", "\r\n"}, // Enter goes through the translation
        {"ctrl+cc", {}},        {"f13", {}},         {"f0", {}},         {"f01", {}}, {"nessuno", {}},
        // Modifiers in front, through the terminal's own encoder, and the other spellings of ctrl.
        {"alt+x", "\x1bx"},      {"Alt+Invio", "\x1b\r\n"}, {"shift+tab", "\x1b[Z"}, {"ctrl+sinistra", "\x1b[1;5D"},
        {"ctrl+alt+canc", "\x1b[3;7~"}, {"shift+f5", "\x1b[15;2~"}, {"ctrl+f1", "\x1b[1;5P"},
        {"alt+shift+su", "\x1b[1;4A"}, {"ctrl-c", "\x03"}, {"C-c", "\x03"}, {"^C", "\x03"}, {"ctrl+alt+x", "\x1b\x18"},
        {"shift+a", "A"},         {"ctrl+1", {}},      {"alt+", {}},       {"meta+nessuno", {}},
    };
    for (const Tasto& t : tasti) {
        SCOPED_TRACE(t.nome);
        const QString risposta = s.McpTasto(t.nome);
        if (t.byte.isEmpty()) {
            // The name, then the names there are.
            EXPECT_EQ(risposta, QStringLiteral("tasto sconosciuto: ") + t.nome + u'\n' + Sessione::NomiDeiTasti);
            EXPECT_TRUE(Sessione::NomiDeiTasti.contains(QStringLiteral("ctrl+alt+canc")));
            EXPECT_EQ(FinoAlSegno(), "#"); // nothing sent
        } else {
            EXPECT_EQ(risposta, "ok");
            EXPECT_EQ(FinoAlSegno(), t.byte + "#");
        }
    }

    // Reading what came: colours taken out, CR LF made LF, waiting for a prompt.
    EXPECT_EQ(s.McpLeggiUscita(0, ""), QStringLiteral("(niente di nuovo in 0 ms)"));
    ASSERT_TRUE(capo.Manda("riga uno\r\n\x1b[32mprompt>\x1b[0m "));
    EXPECT_EQ(s.McpLeggiUscita(10000, "prompt>"), "riga uno\nprompt> ");
    EXPECT_TRUE(SulloSchermo("prompt>"));
    EXPECT_TRUE(s.McpSchermo(0).endsWith(QStringLiteral("[sessione %1; cursore riga ").arg(s.Id()) +
                                         QString::number(s.Terminale().CursoreRiga + 1) + ", colonna 9; " + misura +
                                         "]"));
    const std::optional<QByteArray> png = s.McpSchermata();
    ASSERT_TRUE(png.has_value());
    EXPECT_TRUE(png->startsWith("\x89PNG"));

    // Clearing also empties what the assistant has not read yet.
    ASSERT_TRUE(capo.Manda("non letto"));
    EXPECT_TRUE(SulloSchermo("non letto"));
    EXPECT_EQ(s.McpPulisci(), "ok");
    EXPECT_EQ(s.McpLeggiUscita(0, ""), QStringLiteral("(niente di nuovo in 0 ms)"));
    EXPECT_FALSE(Schermo().contains("non letto"));

    EXPECT_EQ(s.McpConnetti("banco"), "ok, sessione " + n + " connessa a \u00abbanco\u00bb (TCP " + via + ")");
    EXPECT_EQ(capo.Leggi(1), QByteArray()); // the former connection was closed first
    EXPECT_EQ(s.McpDisconnetti(), "ok");
    EXPECT_EQ(s.McpStato(), "sessione " + n + ": non connessa; terminale " + misura);
}

TEST_F(SessioneConnessa, ASendThatFailsIsAnErrorAndItsBytesAreNotLogged)
{
    Connetti("CR");
    SessioneTerminale& s = *sessione;
    // The peer resets; the loss is reported but not handled yet when the assistant sends. The reading
    // thread is waited for first: one not yet started would pass for one that has ended.
    ASSERT_TRUE(Nivara::Test::Infine([] { return Nivara::Test::ThreadChiamato("NIVARA rete"); }));
    capo.Resetta();
    ASSERT_TRUE(Nivara::Test::Infine([] { return !Nivara::Test::ThreadChiamato("NIVARA rete"); }));

    const QString prefisso = QStringLiteral("sessione %1: invio non riuscito: ").arg(s.Id());
    const QString invio = s.McpInvia("parola-segreta", true);
    EXPECT_TRUE(invio.startsWith(prefisso)) << invio.toStdString();
    EXPECT_GT(invio.size(), prefisso.size()); // with the reason
    const QString tasto = s.McpTasto("esc");
    EXPECT_TRUE(tasto.startsWith(prefisso)) << tasto.toStdString();
    EXPECT_FALSE(tasto.startsWith("ok"));
    EXPECT_TRUE(Log(FLogLevel::Warning).join('\n').contains(Prefisso() + "invio non riuscito: "));
    EXPECT_FALSE(TuttoIlLog().join('\n').contains("segreta"));

    // Then the loss is handled as usual.
    ASSERT_TRUE(Entro([&] { return !s.Connessa(); }));
    EXPECT_EQ(s.McpInvia("x", false), QStringLiteral("sessione %1 non connessa").arg(s.Id()));
}

TEST_F(SessioneProva, NamesStatusAndAutomaticTitle)
{
    SessioneTerminale& s = Nuova();
    QSignalSpy cambiata(&s, &SessioneTerminale::Cambiata);
    struct Caso {
        QString testo;
        std::optional<QString> nome;
        QString stato;
        QString log;
    };
    const std::vector<Caso> casi = {
        {"  Banco prove  ", QStringLiteral("Banco prove"), Prefisso() + "Banco prove \u00b7 non connesso",
         Prefisso() + "nome: Banco prove"},
        {"   ", std::nullopt, Prefisso() + "non connesso", Prefisso() + "nome: (automatico)"},
        {"", std::nullopt, Prefisso() + "non connesso", Prefisso() + "nome: (automatico)"},
        // Control characters become spaces: the name stays on one line everywhere it is shown.
        {"banco\nprove\t2\x1b[31m\r\n", QStringLiteral("banco prove 2 [31m"),
         Prefisso() + "banco prove 2 [31m \u00b7 non connesso", Prefisso() + "nome: banco prove 2 [31m"},
        {"\n\r\t", std::nullopt, Prefisso() + "non connesso", Prefisso() + "nome: (automatico)"},
    };
    for (const Caso& caso : casi) {
        s.Rinomina(caso.testo);
        EXPECT_EQ(s.Nome(), caso.nome);
        EXPECT_EQ(s.TestoStato(), caso.stato);
        EXPECT_EQ(Log(FLogLevel::Info).back(), caso.log);
    }
    EXPECT_EQ(cambiata.count(), 5);
    EXPECT_EQ(s.TitoloAutomatico(), QStringLiteral("Terminale %1").arg(s.Id()));
    s.Rinomina("x");
    s.Avviso("attenzione");
    EXPECT_EQ(s.TestoStato(), Prefisso() + "x \u00b7 attenzione");
    const QString prima = s.TestoStato();
    s.Nota("solo una nota");
    EXPECT_EQ(s.TestoStato(), prima);
    EXPECT_TRUE(Schermo().contains("[solo una nota]"));
    EXPECT_TRUE(Schermo().contains("[attenzione]"));
}

TEST_F(SessioneConnessa, KeysTheSessionTakesBeforeTheView)
{
    Connetti("CR");
    SessioneTerminale& s = *sessione;

    // Ctrl+C without a selection is the control character for the connection.
    Premi(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(FinoAlSegno(), "\x03#");
    // With a selection it copies, and sends nothing.
    s.SelezionaTutto();
    ASSERT_TRUE(s.Vista()->HaScelta());
    Premi(Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(s.Vista()->HaScelta());
    EXPECT_TRUE(QApplication::clipboard()->text().contains("NIVARA"));
    EXPECT_EQ(FinoAlSegno(), "#");

    // Pasting: Ctrl+Shift+V and Shift+Insert; while connected Ctrl+V is the remote program's key.
    QApplication::clipboard()->setText("incollato");
    Premi(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    Premi(Qt::Key_Insert, Qt::ShiftModifier);
    Premi(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(FinoAlSegno(), "incollatoincollato\x16#");

    // Without a voice F7 and F8 are keys of the terminal (F8 is dictation only while a voice exists).
    Premi(Qt::Key_F7);
    Premi(Qt::Key_F8);
    EXPECT_EQ(FinoAlSegno(), "\x1b[18~\x1b[19~#");

    // With a voice F7 reads the selection, or the screen when nothing is selected.
    auto voce = std::make_shared<Nivara::Test::VoceFinta>();
    SessioneTerminale::ImpostaVoce(voce);
    Premi(Qt::Key_F7);
    ASSERT_EQ(voce->Detti().size(), 1);
    EXPECT_TRUE(voce->Detti().front().startsWith("!")); // interrupting
    EXPECT_TRUE(voce->Detti().front().contains(QStringLiteral("[sessione %1; cursore").arg(s.Id())));
    s.SelezionaTutto();
    Premi(Qt::Key_F7);
    EXPECT_EQ(voce->Detti().back(), "!" + s.Vista()->TestoScelto());
    EXPECT_EQ(FinoAlSegno(), "#");
}

TEST_F(SessioneConnessa, DictationHeldOnF8TypesWhatWasHeard)
{
    auto voce = std::make_shared<Nivara::Test::VoceFinta>();
    SessioneTerminale::ImpostaVoce(voce);
    Connetti("CR+LF");
    SessioneTerminale& s = *sessione;
    struct Caso {
        std::optional<QString> sentito;
        bool invio;
        QByteArray mandati;
        bool nota;
    };
    const std::vector<Caso> casi = {
        {QStringLiteral("ciao"), true, "ciao\r\n", false}, // through the Enter translation
        {QStringLiteral("ciao"), false, "ciao", false},
        {QStringLiteral("  "), true, "", true},
        {std::nullopt, true, "", true},
    };
    for (const Caso& caso : casi) {
        voce->sentito = caso.sentito;
        voce->invio = caso.invio;
        QTest::keyPress(s.Vista(), Qt::Key_F8);
        EXPECT_TRUE(s.Dettatura());
        EXPECT_EQ(s.TestoStato(), Prefisso() + "\u25cf ascolto... (lascia F8 per finire)");
        QTest::keyRelease(s.Vista(), Qt::Key_F8);
        EXPECT_FALSE(s.Dettatura());
        EXPECT_EQ(s.TestoStato(), Prefisso() + "connesso: banco");
        EXPECT_EQ(FinoAlSegno(), caso.mandati + "#");
    }
    EXPECT_EQ(Schermo().count("[dettatura: niente di capito]"), 2);

    s.Chiudi("disconnesso");
    QTest::keyPress(s.Vista(), Qt::Key_F8);
    EXPECT_FALSE(s.Dettatura());
    EXPECT_TRUE(Schermo().contains("[dettatura: il terminale non e' connesso]"));
    QTest::keyRelease(s.Vista(), Qt::Key_F8);
}

TEST_F(SessioneProva, SelectAllClearFontColoursAndTheContextMenu)
{
    SessioneTerminale& s = Nuova();
    for (int i = 0; i < 60; ++i)
        s.Nota(QStringLiteral("riga %1").arg(i));
    ASSERT_GT(s.Terminale().RigheStorico(), 0);
    s.SelezionaTutto();
    EXPECT_TRUE(s.Vista()->TestoScelto().startsWith("NIVARA")); // from the oldest scrollback line
    EXPECT_TRUE(s.Vista()->TestoScelto().contains("riga 59"));
    s.Copia();
    EXPECT_FALSE(s.Vista()->HaScelta());
    EXPECT_TRUE(QApplication::clipboard()->text().contains("riga 0"));

    QSignalSpy attivata(&s, &SessioneTerminale::Attivata);
    s.Vista()->clearFocus();
    s.Pulisci();
    EXPECT_EQ(s.Terminale().RigheStorico(), 0);
    EXPECT_FALSE(Schermo().contains("riga 59"));
    EXPECT_TRUE(s.Vista()->hasFocus());
    EXPECT_EQ(attivata.count(), 1);

    s.Carattere(20);
    EXPECT_EQ(s.Vista()->Corpo(), 20.0);
    const TemaColori& tema = TemiColori::Tutti().back();
    s.Colori(tema);
    EXPECT_EQ(s.Terminale().ColoreSfondo, tema.Sfondo);

    QMenu* menu = s.MenuContestuale();
    QStringList voci;
    for (QAction* a : menu->actions())
        voci << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(voci, (QStringList{"Copia\tCtrl+C", "Copia come HTML", "Incolla\tCtrl+Shift+V", "Seleziona tutto",
                                  "Cerca\u2026\tCtrl+Shift+F", "Salva storico\u2026", "Leggi ad alta voce\tF7", "-",
                                  "Pulisci schermo e storico", "Reimposta terminale"}));
    for (const bool conVoce : {false, true}) {
        SessioneTerminale::ImpostaVoce(conVoce ? std::make_shared<Nivara::Test::VoceFinta>() : nullptr);
        emit menu->aboutToShow();
        EXPECT_EQ(menu->actions().at(6)->isVisible(), conVoce);
    }
}

TEST_F(SessioneProva, CopyAsHtmlAndSaveTheScrollback)
{
    SessioneTerminale& s = Nuova();
    s.Terminale().Ricevi("\r\n\x1b[1;31mrosso\x1b[m <b>\r\n");
    for (int i = 0; i < 60; ++i)
        s.Terminale().Ricevi(QStringLiteral("riga %1\r\n").arg(i));
    // Without a selection nothing is copied.
    QApplication::clipboard()->setText(QStringLiteral("prima"));
    s.CopiaComeHtml();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("prima"));
    s.SelezionaTutto();
    s.CopiaComeHtml();
    const QMimeData* dati = QApplication::clipboard()->mimeData();
    ASSERT_NE(dati, nullptr);
    EXPECT_TRUE(dati->hasHtml());
    EXPECT_EQ(dati->text(), s.Vista()->TestoScelto());
    EXPECT_TRUE(dati->html().contains(QStringLiteral("font-weight:bold\">rosso</span> &lt;b&gt;\n"))) << dati->html().toStdString();
    EXPECT_TRUE(dati->html().contains(QStringLiteral("\nriga 59\n")));

    // Saved whole, replacing a file that was there.
    const QString file = cartella.File(QStringLiteral("storico.txt"));
    {
        QFile vecchio(file);
        ASSERT_TRUE(vecchio.open(QIODevice::WriteOnly));
        vecchio.write("vecchio contenuto");
    }
    int righe = 0;
    EXPECT_EQ(s.Nucleo().SalvaStorico(file, 0, &righe), std::nullopt);
    QFile letto(file);
    ASSERT_TRUE(letto.open(QIODevice::ReadOnly));
    const QString testo = QString::fromUtf8(letto.readAll());
    EXPECT_TRUE(testo.startsWith(QStringLiteral("NIVARA"))) << testo.left(80).toStdString();
    EXPECT_TRUE(testo.contains(QStringLiteral("\nrosso <b>\nriga 0\n")));
    EXPECT_TRUE(testo.endsWith(QStringLiteral("riga 59\n")));
    EXPECT_EQ(testo.count(u'\n'), righe);
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".tmp")));
    // A file that cannot be written: the reason, and nothing left behind.
    const auto errore = s.Nucleo().SalvaStorico(file + QStringLiteral("/dentro.txt"), 0);
    ASSERT_TRUE(errore);
    EXPECT_TRUE(errore->startsWith(QStringLiteral("impossibile scrivere "))) << errore->toStdString();
}

} // namespace
} // namespace Nivara
