#include "connections/window/FinestraConnessioni.h"

#include "connections/record/Connessione.h"
#include "fonda/settings/FSettings.h"
#include "fui/dialogs/FDialogBox.h"
#include "fui/dialogs/FFiles.h"
#include "fui/kit/KitTestApp.h"
#include "fui/log/FLog.h"
#include "support/CoppiaSocat.h"
#include "support/TestFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// Readable texts in failure messages.
inline void PrintTo(const QString& testo, std::ostream* os)
{
    *os << '"' << testo.toStdString() << '"';
}

namespace Nivara {
namespace {

using Nivara::Test::ReadAll;
using Nivara::Test::TestFolder;
using Nivara::Test::WriteAll;

// Each value here differs from what a new connection starts with (115200, 8N1, eco off, lf on, CR,
// first port), so a form that shows 9600 or 7E1 must have read the record and not kept its
// defaults.
const QByteArray Banco = "[connessione.Banco]\n"
                         "tipo = Seriale\nporta = /dev/ttyUSB1\nbaud = 9600\nformato = 7E1\n"
                         "eco = true\nlf = false\ninvio = LF\n";
// The name is in lower case so that tests can ask for "ROUTER" or save as "Router" and still mean
// this record. Port 2222 is not the SSH default of 22, so the two can be told apart.
const QByteArray Router = "[connessione.router]\n"
                          "tipo = SSH\nhost = admin@10.0.0.1\nnumero = 2222\nopzioni_ssh = -A\n"
                          "chiave_ssh = /home/u/.ssh/id_rsa\neco = false\nlf = true\ninvio = CR\n";

class FinestraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Theme and remembered folder are set through static calls, not on an object of this test,
        // so they are put back here to keep one test from influencing the next.
        Nivara::Test::ResetTheme();
        FUI::FFiles::SetRememberedFolder(QString());
        Apri();
    }
    void TearDown() override
    {
        // The window goes before the settings it was built on. Objects given to deleteLater wait
        // for an event loop, which no test leaves running, so their deletion is forced here while
        // the fixture's members still exist.
        finestra.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens the file afresh and drops the previous FSettings. A window built earlier was given the
    // old object, so build a new one with Finestra before going on.
    void Apri() { settings = FONDA::FSettings::Open(cartella.File("nivara.ini")); }
    void Scrivi(const QByteArray& testo)
    {
        // The file has to be written before Apri, because the new FSettings takes its records from
        // what is on disk.
        WriteAll(cartella.File("nivara.ini"), testo);
        Apri();
    }
    // Reads the disk, not the settings object: changes still held in memory do not show here until
    // they are saved.
    QByteArray File() const { return ReadAll(cartella.File("nivara.ini")); }

    // The entries of one record's section in the file, as written (the store matches sections ignoring case).
    QStringList Sezione(const QString& nome) const
    {
        // A header line switches dentro on or off, and entry lines are collected while it is on.
        // File order is kept, so comparing with a full list checks the order of the keys and the
        // absence of others. A section that is missing gives an empty list.
        QStringList righe;
        bool dentro = false;
        for (const QString& riga : QString::fromUtf8(File()).split(u'\n', Qt::SkipEmptyParts)) {
            if (riga.startsWith(u'['))
                dentro = riga.compare("[connessione." + nome + "]", Qt::CaseInsensitive) == 0;
            else if (dentro)
                righe << riga;
        }
        return righe;
    }

    FinestraConnessioni& Finestra(const QString& daScegliere = QString())
    {
        finestra = std::make_unique<FinestraConnessioni>(*settings, daScegliere, nullptr,
                                                         [this](const QString&) {
                                                             return QList<Connessione::PortaOfferta>(porte.begin(),
                                                                                                     porte.end());
                                                         });
        finestra->show();
        return *finestra;
    }
    template <class T>
    T* C(const char* nome)
    {
        T* controllo = finestra->findChild<T*>(nome);
        EXPECT_NE(controllo, nullptr) << nome;
        return controllo;
    }
    void Premi(const char* nome) { QTest::mouseClick(C<QPushButton>(nome), Qt::LeftButton); }
    void Digita(const char* nome, const QString& testo)
    {
        QLineEdit* casella = C<QLineEdit>(nome);
        casella->clear();
        QTest::keyClicks(casella, testo);
    }
    void Tipo(const QString& tipo)
    {
        QComboBox* scelta = C<QComboBox>("tipo");
        scelta->setCurrentIndex(scelta->findText(tipo));
    }
    QString Messaggio() { return C<QLabel>("messaggio")->text(); }
    QStringList Nomi()
    {
        QStringList nomi;
        auto* elenco = C<QListWidget>("elenco");
        for (int i = 0; i < elenco->count(); ++i)
            nomi << elenco->item(i)->text();
        return nomi;
    }
    QString Scelto()
    {
        const auto scelti = C<QListWidget>("elenco")->selectedItems();
        return scelti.isEmpty() ? QString() : scelti.first()->text();
    }
    QStringList Porte()
    {
        QStringList voci;
        auto* scelta = C<QComboBox>("porta");
        for (int i = 0; i < scelta->count(); ++i)
            voci << scelta->itemText(i);
        return voci;
    }
    // The question the window asks, or null.
    FUI::FDialogBox* Domanda() { return finestra->findChild<FUI::FDialogBox*>(); }
    void Rispondi(bool si)
    {
        FUI::FDialogBox* domanda = Domanda();
        ASSERT_NE(domanda, nullptr);
        domanda->Press(si ? 1 : 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static bool NelLog(const QString& testo)
    {
        for (const auto& voce : FUI::FLog::Recent())
            if (voce->Text == testo)
                return true;
        return false;
    }

    // Members are built in this order and destroyed in reverse: the application comes before any
    // widget, and the window, declared last, goes before the settings it uses.
    QApplication& app = Nivara::Test::KitApp();
    TestFolder cartella;
    std::unique_ptr<FONDA::FSettings> settings;
    // The ports the window is told about. The first one matters, since a new connection takes it.
    QStringList porte{"/dev/ttyUSB0", "/dev/ttyUSB1"};
    std::unique_ptr<FinestraConnessioni> finestra;
};

TEST_F(FinestraTest, SenzaConnessioniMostraNuovaConLaPrimaPorta)
{
    FinestraConnessioni& f = Finestra();
    EXPECT_EQ(f.windowTitle(), "Connessioni - NIVARA");
    EXPECT_TRUE(Nomi().isEmpty());
    EXPECT_EQ(C<QLineEdit>("nome")->text(), "Nuova");
    EXPECT_EQ(C<QComboBox>("tipo")->currentText(), "Seriale");
    EXPECT_EQ(C<QComboBox>("porta")->currentText(), "/dev/ttyUSB0");
    EXPECT_EQ(C<QComboBox>("baud")->currentText(), "115200");
    EXPECT_EQ(C<QComboBox>("formato")->currentText(), "8N1");

    // No port present: none is chosen.
    porte.clear();
    // A new window is needed for the empty list to be seen from the start. Index -1 means that the
    // box shows no port, rather than a made-up one.
    Finestra();
    EXPECT_EQ(C<QComboBox>("porta")->currentIndex(), -1);
}

TEST_F(FinestraTest, LeRigheSeguonoIlTipo)
{
    struct Caso {
        const char* tipo;
        bool seriale, rete, ssh, nonInterattivo;
        const char* host;
    };
    const Caso casi[] = {
        {"Seriale", true, false, false, true, "Host"},
        {"TCP", false, true, false, true, "Host"},
        {"Telnet", false, true, false, false, "Host"},
        {"SSH", false, true, true, false, "utente@host"},
    };
    FinestraConnessioni& f = Finestra();
    for (const Caso& c : casi) {
        Tipo(c.tipo);
        const std::pair<const char*, bool> righe[] = {
            {"porta", c.seriale},  {"aggiornaPorte", c.seriale}, {"baud", c.seriale},     {"formato", c.seriale},
            {"host", c.rete},      {"numero", c.rete},           {"opzioni", c.ssh},      {"chiave", c.ssh},
            {"sfoglia", c.ssh},    {"invio", c.nonInterattivo},  {"eco", c.nonInterattivo}, {"lf", c.nonInterattivo},
            {"cr", c.nonInterattivo}, {"nome", true},        {"tipo", true}, {"riconnetti", true},
        };
        for (const auto& [nome, visibile] : righe) {
            QWidget* controllo = C<QWidget>(nome);
            EXPECT_EQ(controllo->isVisibleTo(&f), visibile) << c.tipo << " " << nome;
            // A row's label goes with its control.
            for (QLabel* etichetta : f.findChildren<QLabel*>())
                if (etichetta->buddy() == controllo) {
                    EXPECT_EQ(etichetta->isVisibleTo(&f), visibile) << c.tipo << " label of " << nome;
                }
        }
        for (QLabel* etichetta : f.findChildren<QLabel*>())
            if (etichetta->buddy() == C<QWidget>("host")) {
                EXPECT_EQ(etichetta->text(), c.host) << c.tipo;
            }
    }
}

TEST_F(FinestraTest, LaPortaTcpDiSerieSegueIlTipoQuellaScrittaResta)
{
    Finestra();
    QLineEdit* numero = C<QLineEdit>("numero");
    // The type is still Seriale and the row is hidden, yet the field already holds the TCP
    // default.
    EXPECT_EQ(numero->text(), "4001");
    // TCP comes last so that 4001 has to be put back after 23 and 22, not merely left over from
    // the start.
    const std::pair<const char*, const char*> passi[] = {{"Telnet", "23"}, {"SSH", "22"}, {"TCP", "4001"}};
    for (const auto& [tipo, atteso] : passi) {
        Tipo(tipo);
        EXPECT_EQ(numero->text(), atteso) << tipo;
    }
    // Once a number has been typed, changing type leaves it alone: 2222 stays through SSH and
    // Telnet.
    Digita("numero", "2222");
    Tipo("SSH");
    Tipo("Telnet");
    EXPECT_EQ(numero->text(), "2222");
    // Emptying the field gives up the typed number, so the next change of type fills in its
    // default again, here 22.
    numero->clear();
    Tipo("SSH");
    EXPECT_EQ(numero->text(), "22");
}

TEST_F(FinestraTest, MostraUsaIValoriOffertiOQuelliDiSerie)
{
    Scrivi(Banco + Router +
           "[connessione.strana]\ntipo = PL2303 diretto\nbaud = 12345\nformato = 9Z9\ninvio = XX\n");
    Finestra("ROUTER"); // the name to select, ignoring letter case
    EXPECT_EQ(Nomi(), (QStringList{"Banco", "router", "strana"}));
    EXPECT_EQ(Scelto(), "router");
    EXPECT_EQ(C<QComboBox>("tipo")->currentText(), "SSH");
    EXPECT_EQ(C<QLineEdit>("host")->text(), "admin@10.0.0.1");
    EXPECT_EQ(C<QLineEdit>("numero")->text(), "2222");
    EXPECT_EQ(C<QLineEdit>("opzioni")->text(), "-A");
    EXPECT_EQ(C<QLineEdit>("chiave")->text(), "/home/u/.ssh/id_rsa");

    C<QListWidget>("elenco")->setCurrentRow(0);
    EXPECT_EQ(C<QComboBox>("porta")->currentText(), "/dev/ttyUSB1");
    EXPECT_EQ(C<QComboBox>("baud")->currentText(), "9600");
    EXPECT_EQ(C<QComboBox>("formato")->currentText(), "7E1");
    EXPECT_EQ(C<QComboBox>("invio")->currentText(), "LF");
    EXPECT_TRUE(C<QCheckBox>("eco")->isChecked());
    EXPECT_FALSE(C<QCheckBox>("lf")->isChecked());

    // Any speed is kept as stored; a format the transport cannot read is shown as stored too, and refused
    // when the form is read.
    C<QListWidget>("elenco")->setCurrentRow(2);
    EXPECT_EQ(C<QComboBox>("tipo")->currentText(), "Seriale");
    EXPECT_EQ(C<QComboBox>("baud")->currentText(), "12345");
    EXPECT_EQ(C<QComboBox>("formato")->currentText(), "9Z9");
    EXPECT_EQ(C<QComboBox>("invio")->currentText(), "CR");

    // A name nobody has: the first entry.
    Finestra("nessuno");
    EXPECT_EQ(Scelto(), "Banco");
}

TEST_F(FinestraTest, UnaConnessioneNuovaScriveSoloLeChiaviDelSuoTipo)
{
    Scrivi(Banco);
    Finestra();
    Premi("nuova");
    EXPECT_EQ(Scelto(), "");
    EXPECT_EQ(C<QLineEdit>("nome")->text(), "Nuova");
    EXPECT_EQ(C<QLineEdit>("nome")->selectedText(), "Nuova");
    Digita("nome", "  Lab  ");
    Tipo("TCP");
    Digita("host", " 10.0.0.5 ");
    Digita("numero", " +2323 ");
    Premi("salva");
    EXPECT_EQ(Domanda(), nullptr);
    EXPECT_EQ(Messaggio(), "");
    EXPECT_EQ(Sezione("Lab"), (QStringList{"tipo = TCP", "host = 10.0.0.5", "numero = 2323", "eco = false",
                                           "lf = true", "cr = false", "invio = CR"}));
    EXPECT_EQ(Nomi(), (QStringList{"Banco", "Lab"}));
    EXPECT_EQ(Scelto(), "Lab");
    EXPECT_TRUE(NelLog("connessione salvata: Lab (TCP 10.0.0.5:2323)"));

    // An SSH record also stores its options and key.
    Premi("nuova");
    Tipo("SSH");
    Digita("host", "pi@rasp");
    Digita("opzioni", "-o ServerAliveInterval=5 ");
    Digita("chiave", " /tmp/id_ed25519 ");
    Premi("salva");
    EXPECT_EQ(Sezione("Nuova"),
              (QStringList{"tipo = SSH", "host = pi@rasp", "numero = 22", "opzioni_ssh = -o ServerAliveInterval=5",
                           "chiave_ssh = /tmp/id_ed25519", "eco = false", "lf = true", "cr = false", "invio = CR"}));
}

TEST_F(FinestraTest, RinominareLasciaSoloIlNomeNuovo)
{
    Scrivi(Banco + Router);
    Finestra("Banco");
    Digita("nome", "Banco2");
    Premi("salva");
    EXPECT_EQ(Domanda(), nullptr);
    EXPECT_EQ(Nomi(), (QStringList{"Banco2", "router"}));
    EXPECT_EQ(Scelto(), "Banco2");
    EXPECT_TRUE(Sezione("Banco").isEmpty());
    EXPECT_EQ(Sezione("Banco2"), (QStringList{"tipo = Seriale", "porta = /dev/ttyUSB1", "baud = 9600",
                                              "formato = 7E1", "eco = true", "lf = false", "cr = false",
                                              "invio = LF"}));
}

TEST_F(FinestraTest, SalvareSulProprioNomeNonChiedeECambiaTipoSenzaResti)
{
    Scrivi(Banco);
    Finestra("Banco");
    Digita("nome", "banco"); // the same record, in other letters
    Tipo("Telnet");
    Digita("host", "switch");
    Premi("salva");
    EXPECT_EQ(Domanda(), nullptr);
    EXPECT_EQ(Nomi().size(), 1);
    EXPECT_EQ(Sezione("banco"), (QStringList{"tipo = Telnet", "host = switch", "numero = 23", "eco = true",
                                             "lf = false", "cr = false", "invio = LF"}));
}

TEST_F(FinestraTest, SalvareSulNomeDiUnAltraChiedeSeSostituirla)
{
    Scrivi(Banco + Router);
    Finestra("Banco");
    const QByteArray prima = File();
    Digita("nome", "Router");
    Premi("salva");
    ASSERT_NE(Domanda(), nullptr);
    EXPECT_EQ(Domanda()->Message()->text(), QString::fromUtf8("Esiste gia' una connessione «Router». Sostituirla?"));
    EXPECT_EQ(Domanda()->windowTitle(), "Conferma");
    ASSERT_EQ(Domanda()->Buttons().size(), 2);
    EXPECT_EQ(Domanda()->Buttons()[0]->text(), "No");
    EXPECT_EQ(Domanda()->Buttons()[1]->text(), QString::fromUtf8("Sì"));
    Rispondi(false);
    EXPECT_EQ(File(), prima);
    EXPECT_EQ(Nomi(), (QStringList{"Banco", "router"}));

    Premi("salva");
    Rispondi(true);
    // Banco became Router, and nothing of the SSH record it replaced is left.
    EXPECT_EQ(Nomi(), QStringList{"Router"});
    EXPECT_TRUE(Sezione("Banco").isEmpty());
    EXPECT_EQ(Sezione("Router"), (QStringList{"tipo = Seriale", "porta = /dev/ttyUSB1", "baud = 9600",
                                              "formato = 7E1", "eco = true", "lf = false", "cr = false",
                                              "invio = LF"}));
    EXPECT_FALSE(File().contains("chiave_ssh"));
    EXPECT_FALSE(File().contains("admin@10.0.0.1"));
}

TEST_F(FinestraTest, UnModuloSbagliatoMostraIlMotivoENonScriveNulla)
{
    // One refused form per row: the four fields to fill in and the message expected. Where a row
    // has more than one error, the message shows which check comes first.
    struct Caso {
        const char* nome;
        const char* tipo;
        const char* numero;
        const char* host;
        const char* messaggio;
    };
    // The port number has to be a plain whole number in the TCP range: 0 and 70000 are outside it,
    // and 2x and 1,000 are not read as 2 or 1000. A host made of spaces counts as missing. Tabs
    // inside a name or host are refused too.
    const Caso casi[] = {
        {"   ", "Seriale", "", "", "manca il nome"},
        {"a[b", "Seriale", "", "", "il nome non puo' contenere [ ] = ; #"},
        {"a#b", "TCP", "23", "h", "il nome non puo' contenere [ ] = ; #"},
        {"Banco", "TCP", "0", "", "porta TCP non valida"}, // before the host is checked
        {"Banco", "Telnet", "70000", "h", "porta TCP non valida"},
        {"Banco", "SSH", "2x", "h", "porta TCP non valida"},
        {"Banco", "TCP", "1,000", "h", "porta TCP non valida"},
        {"Banco", "TCP", "23", "   ", "manca l'host"},
        {"Banco", "TCP", "23", "a\tb", "\u00ABhost\u00BB non puo' contenere a capo o altri caratteri di controllo"},
        {"a\tb", "Seriale", "", "", "il nome non puo' contenere a capo o altri caratteri di controllo"},
    };
    Scrivi(Banco);
    for (const Caso& c : casi) {
        // A new window per case, so that a message left by the previous attempt cannot pass for
        // this one.
        Finestra("Banco");
        settings->Save(); // what reading the record completed is in the file before the attempt
        const QByteArray prima = File();
        // setText can place a tab inside the field, where a typed Tab is a key that moves the
        // focus.
        C<QLineEdit>("nome")->setText(QString::fromUtf8(c.nome));
        // The type is set before the number, because changing type may put its default port in
        // that field.
        Tipo(c.tipo);
        C<QLineEdit>("numero")->setText(c.numero);
        C<QLineEdit>("host")->setText(QString::fromUtf8(c.host));
        Premi("salva");
        EXPECT_EQ(Messaggio(), QString::fromUtf8(c.messaggio)) << c.nome << " " << c.numero << " " << c.host;
        EXPECT_EQ(Domanda(), nullptr);
        EXPECT_EQ(File(), prima) << c.messaggio;
        // The file alone would not show a change made in memory and not yet saved; Dirty does.
        EXPECT_FALSE(settings->Dirty()) << c.messaggio;
        EXPECT_EQ(Nomi(), QStringList{"Banco"});
    }
    // The record that was being edited is still whole.
    const auto banco = Connessione::Leggi(*settings, "Banco");
    ASSERT_TRUE(banco.has_value());
    EXPECT_EQ(banco->Tipo, "Seriale");
    EXPECT_EQ(banco->Baud, 9600);
}

TEST_F(FinestraTest, DuplicaProponeUnNomeLiberoESalvaSoloConSalva)
{
    Scrivi(Banco + "[connessione.banco (2)]\ntipo = TCP\nhost = x\n");
    Finestra("Banco");
    settings->Save();
    const QByteArray prima = File();
    Premi("duplica");
    EXPECT_EQ(C<QLineEdit>("nome")->text(), "Banco (3)");
    EXPECT_EQ(C<QLineEdit>("nome")->selectedText(), "Banco (3)");
    EXPECT_EQ(Scelto(), "");
    EXPECT_EQ(C<QComboBox>("baud")->currentText(), "9600");
    EXPECT_EQ(File(), prima);

    Premi("salva");
    EXPECT_EQ(Nomi(), (QStringList{"Banco", "banco (2)", "Banco (3)"}));
    EXPECT_EQ(Sezione("Banco (3)"), (QStringList{"tipo = Seriale", "porta = /dev/ttyUSB1", "baud = 9600",
                                                 "formato = 7E1", "eco = true", "lf = false", "cr = false",
                                                 "invio = LF"}));
    EXPECT_EQ(Connessione::Leggi(*settings, "Banco")->Baud, 9600);
}

TEST_F(FinestraTest, EliminaChiedePrimaDiTogliere)
{
    Scrivi(Banco + Router);
    Finestra("router");
    Premi("elimina");
    ASSERT_NE(Domanda(), nullptr);
    EXPECT_EQ(Domanda()->Message()->text(), QString::fromUtf8("Eliminare la connessione «router»?"));
    Rispondi(false);
    EXPECT_EQ(Nomi(), (QStringList{"Banco", "router"}));

    Premi("elimina");
    Rispondi(true);
    EXPECT_EQ(Nomi(), QStringList{"Banco"});
    // With the selected record gone, the selection moves to the one that remains.
    EXPECT_EQ(Scelto(), "Banco");
    EXPECT_TRUE(Sezione("router").isEmpty());
    EXPECT_TRUE(NelLog("connessione eliminata: router"));

    // Nothing selected: nothing to ask.
    Premi("nuova");
    // Nuova cleared the selection, so Elimina has no record to act on, even though Banco is still
    // in the list.
    Premi("elimina");
    EXPECT_EQ(Domanda(), nullptr);
}

TEST_F(FinestraTest, ConnettiODoppioClicDannoIlRecordSenzaSalvarlo)
{
    Scrivi(Banco + Router);
    QWidget proprietario;
    proprietario.show();
    // Two levels of optional: the outer one says whether the callback ran, the inner one whether
    // it brought a connection. This tells "not answered yet" from "closed without a choice".
    std::optional<std::optional<Connessione>> esito;
    FinestraConnessioni::Apri(&proprietario, *settings, "Banco").Then([&](const std::optional<Connessione>& r) {
        esito = r;
    });
    // Apri returns no window, so it is looked up among the children of the owner passed to it.
    auto* f = proprietario.findChild<FinestraConnessioni*>();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(esito.has_value()); // the caller went on at once
    // Connetti gives the edited values to the caller but must not store them, so the file is
    // compared with this copy.
    const QByteArray prima = File();
    f->findChild<QLineEdit*>("host")->setText("ignorato");
    f->findChild<QComboBox*>("baud")->setCurrentText("57600");
    QTest::mouseClick(f->findChild<QPushButton*>("connetti"), Qt::LeftButton);
    ASSERT_TRUE(esito.has_value());
    ASSERT_TRUE(esito->has_value());
    EXPECT_EQ((*esito)->Nome, "Banco");
    EXPECT_EQ((*esito)->Baud, 57600);
    EXPECT_EQ((*esito)->Host, "ignorato"); // hidden rows are taken all the same
    EXPECT_EQ(File(), prima);
    // Run the pending deletion, then check that the closed window has not stayed behind as a child
    // of its owner.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(proprietario.findChild<FinestraConnessioni*>(), nullptr);

    // A double click on a name gives that record.
    FinestraConnessioni& g = Finestra("Banco");
    auto* elenco = C<QListWidget>("elenco");
    QListWidgetItem* router = elenco->item(1);
    const QPoint punto = elenco->visualItemRect(router).center();
    // The events go to the viewport, which receives the mouse in an item view and whose
    // coordinates visualItemRect uses. The first click selects the row, so router is loaded before
    // the double click accepts it.
    QTest::mouseClick(elenco->viewport(), Qt::LeftButton, {}, punto);
    QTest::mouseDClick(elenco->viewport(), Qt::LeftButton, {}, punto);
    ASSERT_TRUE(g.Risultato().has_value());
    EXPECT_EQ(g.Risultato()->Nome, "router");
    EXPECT_EQ(g.Risultato()->Tipo, "SSH");
    EXPECT_EQ(g.Risultato()->Numero, 2222);
    EXPECT_FALSE(g.isVisible());

    // A form that does not validate keeps the window open with no result.
    Finestra("Banco");
    Tipo("TCP");
    // Telnet, SSH and TCP records need a host; clearing it makes the check fail for certain.
    C<QLineEdit>("host")->clear();
    Premi("connetti");
    EXPECT_EQ(Messaggio(), "manca l'host");
    EXPECT_TRUE(finestra->isVisible());
    EXPECT_FALSE(finestra->Risultato().has_value());
}

TEST_F(FinestraTest, ConnettereOSalvareDaQuiRendeDellUtenteUnRecordDellAssistente)
{
    const QByteArray segnato = "[connessione.srv]\ntipo = SSH\nhost = u@h\nnumero = 22\nopzioni_ssh = -A\n"
                               "origine = assistente\n";
    Scrivi(segnato);
    FinestraConnessioni& f = Finestra("srv");
    EXPECT_EQ(C<QLineEdit>("opzioni")->text(), "-A"); // in view before connecting
    Premi("connetti");
    ASSERT_TRUE(f.Risultato().has_value());
    EXPECT_FALSE(f.Risultato()->DaAssistente);
    EXPECT_FALSE(File().contains("origine")) << File().toStdString();
    EXPECT_TRUE(File().contains("opzioni_ssh = -A\n"));

    Scrivi(segnato);
    Finestra("srv");
    Premi("salva");
    EXPECT_FALSE(File().contains("origine")) << File().toStdString();
}

TEST_F(FinestraTest, LaTastieraScorreLeConnessioniAppenaAperta)
{
    Scrivi(Banco + Router);
    FinestraConnessioni& f = Finestra("Banco");
    f.activateWindow();
    // No widget has the focus until the window is active, and activation may take a moment, so the
    // test waits before asking for focusWidget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    EXPECT_EQ(QApplication::focusWidget(), C<QListWidget>("elenco"));
    // Sent to the focused widget, not to the list by name, so this works only if the list really
    // has the focus when the window opens.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(Scelto(), "router");
    EXPECT_EQ(C<QLineEdit>("nome")->text(), "router");
    EXPECT_EQ(C<QComboBox>("tipo")->currentText(), "SSH");
    // Enter on a name connects to it, as a double click does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(f.Risultato().has_value());
    EXPECT_EQ(f.Risultato()->Nome, "router");
    EXPECT_FALSE(f.isVisible());

    // None saved: the name of the new one is typed over.
    Scrivi("");
    FinestraConnessioni& g = Finestra();
    g.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&g));
    EXPECT_EQ(QApplication::focusWidget(), C<QLineEdit>("nome"));
    // Nothing is cleared first. Had the suggested name not been selected, the result would be
    // joined to "Nuova" instead of being "Banco 2".
    QTest::keyClicks(QApplication::focusWidget(), "Banco 2");
    EXPECT_EQ(C<QLineEdit>("nome")->text(), "Banco 2");
}

TEST_F(FinestraTest, ChiudereInAltroModoNonDaNulla)
{
    Scrivi(Banco);
    // Three ways out in one form: the Chiudi button, Escape and closing the window. They should be
    // the same to the caller.
    const std::function<void(FinestraConnessioni&)> modi[] = {
        [this](FinestraConnessioni&) { Premi("chiudi"); },
        [](FinestraConnessioni& f) { QTest::keyClick(&f, Qt::Key_Escape); },
        [](FinestraConnessioni& f) { f.close(); },
    };
    for (const auto& chiudi : modi) {
        FinestraConnessioni& f = Finestra("Banco");
        std::optional<std::optional<Connessione>> esito;
        f.Apri().Then([&](const std::optional<Connessione>& r) { esito = r; });
        chiudi(f);
        // The callback must run even without a choice, or the caller would wait for an answer for
        // good; the inner optional is then empty.
        ASSERT_TRUE(esito.has_value());
        EXPECT_FALSE(esito->has_value());
        EXPECT_FALSE(f.isVisible());
    }
}

TEST_F(FinestraTest, ElencoDellePortePerLaSeriale)
{
    Scrivi("[connessione.Banco]\ntipo = Seriale\nporta = /dev/ttyACM7\n");
    Finestra("Banco");
    // A saved port that is not plugged in comes first and stays chosen.
    EXPECT_EQ(Porte(), (QStringList{"/dev/ttyACM7", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_EQ(C<QComboBox>("porta")->currentText(), "/dev/ttyACM7");

    // ↻ asks again and keeps the chosen port.
    C<QComboBox>("porta")->setCurrentText("/dev/ttyUSB1");
    // The chosen port is in the new list but no longer in the same company: ttyACM7 and ttyUSB0
    // disappear, while the choice ttyUSB1 stays.
    porte = QStringList{"/dev/ttyS0", "/dev/ttyUSB1"};
    Premi("aggiornaPorte");
    EXPECT_EQ(Porte(), (QStringList{"/dev/ttyS0", "/dev/ttyUSB1"}));
    EXPECT_EQ(C<QComboBox>("porta")->currentText(), "/dev/ttyUSB1");

    // Nuova takes the first port present.
    Premi("nuova");
    EXPECT_EQ(C<QComboBox>("porta")->currentText(), "/dev/ttyS0");
    Premi("salva");
    EXPECT_TRUE(Sezione("Nuova").contains("porta = /dev/ttyS0"));

    // Without a source of its own, the window offers the ports the system reports.
    FinestraConnessioni reale(*settings, "Banco");
    QStringList offerte;
    auto* scelta = reale.findChild<QComboBox*>("porta");
    for (int i = 0; i < scelta->count(); ++i)
        offerte << scelta->itemText(i);
    // The expected list follows the same rule as above, saved port first and not repeated, so it
    // holds whether or not this machine has a /dev/ttyACM7.
    QStringList attese = Connessione::Porte("Seriale");
    attese.removeAll("/dev/ttyACM7");
    attese.prepend("/dev/ttyACM7");
    EXPECT_EQ(offerte, attese);
}

TEST_F(FinestraTest, LaChiaveSiScegliePartendoDaSsh)
{
    // Keeps the old HOME and puts it back in its destructor, so that it is restored even when an
    // ASSERT leaves the test early.
    struct Casa {
        QByteArray prima = qgetenv("HOME");
        ~Casa() { qputenv("HOME", prima); }
    } casa;
    // Points HOME at the test folder, so the picker should open in a .ssh folder made here and not
    // in the user's own.
    qputenv("HOME", cartella.Path().toUtf8());
    QDir().mkpath(cartella.File(".ssh"));
    WriteAll(cartella.File(".ssh/id_ed25519"), "k");
    WriteAll(cartella.File(".ssh/vecchia.PPK"), "k");

    Finestra();
    Tipo("SSH");
    struct Caso {
        const char* file;
        const char* messaggio;
    };
    // The .PPK file comes first: its warning must appear, whatever the case of the extension, and
    // then be cleared when an OpenSSH key is picked.
    const Caso casi[] = {
        {"vecchia.PPK", "le chiavi .ppk di PuTTY vanno convertite: PuTTYgen > Conversions > Export OpenSSH key"},
        {"id_ed25519", ""},
    };
    for (const Caso& c : casi) {
        Premi("sfoglia");
        auto* scelta = finestra->findChild<QFileDialog*>();
        ASSERT_NE(scelta, nullptr);
        EXPECT_EQ(scelta->windowTitle(), "Chiave privata SSH (formato OpenSSH)");
        EXPECT_EQ(scelta->nameFilters(), (QStringList{"Chiavi OpenSSH (id_* *.pem *.key)", "Tutti i file (*)"}));
        // Both paths are made canonical because a temporary folder may be reached through a
        // symbolic link, giving two spellings of one place.
        EXPECT_EQ(QFileInfo(scelta->directory().absolutePath()).canonicalFilePath(),
                  QFileInfo(cartella.File(".ssh")).canonicalFilePath());
        scelta->selectFile(cartella.File(".ssh/") + c.file);
        // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(scelta)->accept();
        // Deletes the closed picker, so that the next round finds the new one and not this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(QFileInfo(C<QLineEdit>("chiave")->text()).fileName(), c.file);
        EXPECT_EQ(Messaggio(), c.messaggio) << c.file;
    }
    // A cancelled picker leaves the key as it was.
    Premi("sfoglia");
    // Cancelling must change nothing, so the key picked in the last round is still there.
    finestra->findChild<QFileDialog*>()->reject();
    EXPECT_EQ(QFileInfo(C<QLineEdit>("chiave")->text()).fileName(), "id_ed25519");
}

} // namespace
} // namespace Nivara

namespace Nivara {
namespace {

TEST_F(FinestraTest, UnaPortaScrittaSiSalvaESiApreEIlCrSiSceglie)
{
    Nivara::Test::CoppiaSocat coppia;
    if (!coppia.Problema().isEmpty())
        GTEST_SKIP() << coppia.Problema().toStdString();
    // A link of the user's own, as socat makes them: in no list, so typed in.
    const QString collegamento = cartella.File("banco-link");
    ASSERT_TRUE(QFile::link(coppia.A(), collegamento));
    Finestra();
    Digita("nome", "Banco");
    Tipo("Seriale");
    QComboBox* porta = C<QComboBox>("porta");
    ASSERT_TRUE(porta->isEditable());
    porta->lineEdit()->clear();
    QTest::keyClicks(porta->lineEdit(), collegamento);
    EXPECT_FALSE(C<QCheckBox>("cr")->isChecked());
    QTest::mouseClick(C<QCheckBox>("cr"), Qt::LeftButton);
    EXPECT_FALSE(C<QCheckBox>("riconnetti")->isChecked());
    QTest::mouseClick(C<QCheckBox>("riconnetti"), Qt::LeftButton);
    Premi("salva");
    EXPECT_EQ(Messaggio(), "");
    const QStringList sezione = Sezione("Banco");
    EXPECT_TRUE(sezione.contains("porta = " + collegamento)) << sezione.join(" | ").toStdString();
    EXPECT_TRUE(sezione.contains("cr = true")) << sezione.join(" | ").toStdString();
    EXPECT_TRUE(sezione.contains("riconnetti = true")) << sezione.join(" | ").toStdString();

    // Shown again as saved, and it connects.
    Finestra("Banco");
    EXPECT_EQ(C<QComboBox>("porta")->currentText(), collegamento);
    EXPECT_TRUE(C<QCheckBox>("cr")->isChecked());
    Premi("connetti");
    ASSERT_TRUE(finestra->Risultato().has_value());
    EXPECT_EQ(finestra->Risultato()->Porta, collegamento);
    EXPECT_TRUE(finestra->Risultato()->Cr);
    EXPECT_TRUE(finestra->Risultato()->Riconnetti);
    const std::unique_ptr<ITrasporto> trasporto = finestra->Risultato()->Crea();
    ASSERT_TRUE(trasporto->Apri()) << trasporto->Errore().toStdString();
    ASSERT_TRUE(trasporto->Invia("AT\r", 3));
    EXPECT_EQ(coppia.Leggi(3), "AT\r");
    trasporto->Chiudi();
}

TEST_F(FinestraTest, LePorteDelloStessoAdattatoreDiconoCheCosaE)
{
    const QString ftdi = "/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0";
    FinestraConnessioni f(*settings, QString(), nullptr, [&](const QString&) {
        return QList<Connessione::PortaOfferta>{
            {"/dev/ttyS0", ""}, {ftdi, "FT232R USB UART \u00B7 FTDI \u00B7 A50285BI \u00B7 /dev/ttyUSB0"}};
    });
    auto* porta = f.findChild<QComboBox*>("porta");
    ASSERT_EQ(porta->count(), 2);
    // The box holds the path the transport opens; the list tells which adapter it is.
    EXPECT_EQ(porta->itemText(1), ftdi);
    EXPECT_EQ(porta->itemData(1, Qt::ToolTipRole).toString(),
              "FT232R USB UART \u00B7 FTDI \u00B7 A50285BI \u00B7 /dev/ttyUSB0");
    EXPECT_FALSE(porta->itemData(0, Qt::ToolTipRole).isValid());
    porta->setCurrentIndex(1);
    EXPECT_EQ(porta->currentText(), ftdi);
    QStyleOptionViewItem opzione;
    opzione.initFrom(porta->view());
    const QSize misura = porta->view()->itemDelegate()->sizeHint(opzione, porta->model()->index(1, 0));
    EXPECT_GT(misura.width(), porta->fontMetrics().horizontalAdvance(ftdi + "  \u2014  FT232R USB UART"));
}

} // namespace
} // namespace Nivara
