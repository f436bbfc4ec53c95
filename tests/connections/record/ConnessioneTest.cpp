#include "connections/record/Connessione.h"

#include "connections/record/Tipi.h"
#include "fonda/settings/FSettings.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <memory>
#include <stdexcept>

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

class ConnessioneTest : public ::testing::Test {
protected:
    void SetUp() override { Apri(); }

    // Replaces the settings object, so references to the former one are no longer valid after
    // this.
    void Apri() { settings = FONDA::FSettings::Open(cartella.File("nivara.ini")); }
    // Reopens after writing, so that settings is built from the new text.
    void Scrivi(const QByteArray& testo)
    {
        WriteAll(cartella.File("nivara.ini"), testo);
        Apri();
    }
    QByteArray File() const { return ReadAll(cartella.File("nivara.ini")); }
    // Cuts the prefix off the matching keys and sorts them, so "connessione.Nuovo.baud" gives
    // "baud". The prefix should end with a dot; without it, "connessione.a" would also match the
    // keys of "connessione.ab".
    QStringList Chiavi(const QString& prefisso)
    {
        QStringList chiavi;
        for (const QString& k : settings->Keys())
            if (k.startsWith(prefisso, Qt::CaseInsensitive))
                chiavi.append(k.mid(prefisso.size()));
        chiavi.sort();
        return chiavi;
    }

    // Declared before settings, so the folder outlives the object that works on a file in it.
    TestFolder cartella;
    std::unique_ptr<FONDA::FSettings> settings;
};

TEST_F(ConnessioneTest, RecordNuovoEValoriDiSerie)
{
    const Connessione c;
    EXPECT_EQ(c.Tipo, "Seriale");
    EXPECT_EQ(c.Baud, 115200);
    EXPECT_EQ(c.Formato, "8N1");
    EXPECT_EQ(c.Numero, 4001);
    EXPECT_FALSE(c.Eco);
    EXPECT_TRUE(c.Lf);
    EXPECT_FALSE(c.Cr);
    EXPECT_EQ(c.Invio, "CR");
    EXPECT_EQ(Connessione::Velocita().size(), 12);
    EXPECT_EQ(Connessione::Invii(), (QStringList{"CR", "LF", "CR+LF"}));

    Connessione rete;
    rete.Tipo = "Telnet";
    rete.Host = "router";
    rete.Numero = 23;
    EXPECT_EQ(rete.Riassunto(), "Telnet router:23");
    Connessione seriale;
    seriale.Porta = "/dev/ttyUSB0";
    seriale.Baud = 9600;
    seriale.Formato = "7E1";
    EXPECT_EQ(seriale.Riassunto(), "Seriale /dev/ttyUSB0 9600 7E1");
}

TEST_F(ConnessioneTest, TipiEloroProprieta)
{
    EXPECT_EQ(Tipi::Elenco(), (QStringList{"Seriale", "TCP", "Telnet", "SSH", "Locale"}));
    struct Caso {
        QString tipo;
        bool seriale, rete, interattivo;
        int porta;
    };
    for (const Caso& c : {Caso{"Seriale", true, false, false, 4001}, Caso{"PL2303 diretto", true, false, false, 4001},
                          Caso{"TCP", false, true, false, 4001}, Caso{"Telnet", false, true, true, 23},
                          Caso{"SSH", false, true, true, 22}, Caso{"Locale", false, false, true, 4001},
                          Caso{"telnet", false, false, false, 4001}}) {
        SCOPED_TRACE(c.tipo.toStdString());
        EXPECT_EQ(Tipi::DiSeriale(c.tipo), c.seriale);
        EXPECT_EQ(Tipi::DiRete(c.tipo), c.rete);
        EXPECT_EQ(Tipi::Interattivo(c.tipo), c.interattivo);
        EXPECT_EQ(Tipi::PortaDiSerie(c.tipo), c.porta);
    }
}

TEST_F(ConnessioneTest, SalvaERileggeOgniCampo)
{
    Connessione c;
    c.Nome = "Server di prova";
    c.Tipo = "SSH";
    c.Host = "10.0.0.7";
    c.Numero = 2222;
    c.OpzioniSsh = "-o ServerAliveInterval=30 -C";
    c.ChiaveSsh = "/home/io/.ssh/id_ed25519";
    c.Eco = true;
    c.Lf = false;
    c.Invio = "CR+LF";
    c.Salva(*settings);
    // Read straight after Salva, so the record must already be on disk; the text also fixes the
    // order of the first keys.
    EXPECT_TRUE(File().contains("[connessione.Server di prova]\ntipo = SSH\nhost = 10.0.0.7\nnumero = 2222\n"));

    Apri();
    // The group is found whatever the case, and Nome takes the spelling asked for, not the one in
    // the file.
    const auto letto = Connessione::Leggi(*settings, "server di PROVA");
    ASSERT_TRUE(letto);
    EXPECT_EQ(letto->Nome, "server di PROVA");
    EXPECT_EQ(letto->Tipo, "SSH");
    EXPECT_EQ(letto->Host, c.Host);
    EXPECT_EQ(letto->Numero, 2222);
    EXPECT_EQ(letto->OpzioniSsh, c.OpzioniSsh);
    EXPECT_EQ(letto->ChiaveSsh, c.ChiaveSsh);
    EXPECT_TRUE(letto->Eco);
    EXPECT_FALSE(letto->Lf);
    EXPECT_EQ(letto->Invio, "CR+LF");
    EXPECT_FALSE(Connessione::Leggi(*settings, "Altro"));
}

TEST_F(ConnessioneTest, UnRecordLocaleTieneProgrammaArgomentiECartellaEGliAltriNonLiPrendono)
{
    Connessione c;
    c.Nome = "Shell";
    c.Tipo = "Locale";
    c.Programma = "/usr/bin/htop";
    c.Argomenti = "-d 10 \"due parole\"";
    c.Cartella = "~/progetti";
    c.Salva(*settings);
    EXPECT_EQ(c.Riassunto(), "Locale /usr/bin/htop -d 10 \"due parole\" in ~/progetti");

    Connessione rete;
    rete.Nome = "Rete";
    rete.Tipo = "TCP";
    rete.Host = "h";
    rete.Programma = "mai";
    rete.Salva(*settings);

    Apri();
    const auto letto = Connessione::Leggi(*settings, "Shell");
    ASSERT_TRUE(letto);
    EXPECT_EQ(letto->Tipo, "Locale");
    EXPECT_EQ(letto->Programma, c.Programma);
    EXPECT_EQ(letto->Argomenti, c.Argomenti);
    EXPECT_EQ(letto->Cartella, c.Cartella);
    // The other types neither store the new keys nor gain them by being read.
    ASSERT_TRUE(Connessione::Leggi(*settings, "Rete"));
    EXPECT_FALSE(Chiavi("connessione.Rete.").contains("programma"));
    settings->Save();
    EXPECT_FALSE(File().contains("programma = mai"));

    // A local record written without the new keys is the login shell in the home folder.
    Scrivi("[connessione.Vecchia]\ntipo = Locale\n");
    const auto vecchia = Connessione::Leggi(*settings, "Vecchia");
    ASSERT_TRUE(vecchia);
    EXPECT_TRUE(vecchia->Programma.isEmpty());
    EXPECT_TRUE(vecchia->Cartella.isEmpty());
    EXPECT_EQ(vecchia->Riassunto(), "Locale shell");
}

TEST_F(ConnessioneTest, LeggereCompletaIlGruppoConLaPortaDelTipo)
{
    Scrivi("[connessione.Router]\ntipo = Telnet\nhost = 192.168.1.1\n");
    const auto c = Connessione::Leggi(*settings, "Router");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Numero, 23);
    settings->Save();
    const QByteArray file = File();
    EXPECT_TRUE(file.contains("numero = 23\n")) << file.toStdString();
    EXPECT_EQ(Chiavi("connessione.Router.").size(), 12);
}

TEST_F(ConnessioneTest, NomiSenzaDoppioniInOrdineENomiConIlPunto)
{
    Scrivi("[connessione.beta]\ntipo = TCP\n"
           "[connessione.Banco]\ntipo = TCP\nhost = primo\n"
           "[connessione.banco]\ntipo = Seriale\n"
           "[connessione.a.b]\ntipo = Telnet\nhost = h\n"
           "[connessione.Alfa]\ntipo = SSH\n"
           "[altro]\ntipo = TCP\n");
    // Sorted without regard to case, with Banco and banco merged into one and the group outside
    // "connessione." ignored.
    EXPECT_EQ(Connessione::Nomi(*settings), (QStringList{"a.b", "Alfa", "Banco", "beta"}));
    const auto tutte = Connessione::Tutte(*settings);
    ASSERT_EQ(tutte.size(), 4);
    // The second record is Alfa, an SSH one without a port in the file, hence 22.
    EXPECT_EQ(tutte[1].Numero, 22);
    EXPECT_EQ(tutte[2].Host, "primo"); // the first group of the two wins, whatever the case asked
    EXPECT_EQ(Connessione::Leggi(*settings, "BANCO")->Host, "primo");
    // The name itself has a dot, so in "connessione.a.b.tipo" only the part after the last dot is
    // the key.
    EXPECT_EQ(Connessione::Leggi(*settings, "a.b")->Tipo, "Telnet");
}

TEST_F(ConnessioneTest, TogliLeSoloIlProprioGruppo)
{
    Connessione a;
    a.Nome = "a";
    a.Tipo = "TCP";
    a.Host = "uno";
    a.Salva(*settings);
    // "connessione.a.b.tipo" also begins with "connessione.a.", so removing by prefix alone would
    // take this record away with the other.
    Connessione ab = a;
    ab.Nome = "a.b";
    ab.Host = "due";
    ab.Salva(*settings);

    // Asks in the other case. No Save stands between this and reopening, so the removal has to be
    // on disk by then.
    Connessione::Togli(*settings, "A");
    Apri();
    EXPECT_EQ(Connessione::Nomi(*settings), QStringList{"a.b"});
    ASSERT_TRUE(Connessione::Leggi(*settings, "a.b"));
    EXPECT_EQ(Connessione::Leggi(*settings, "a.b")->Host, "due");
}

TEST_F(ConnessioneTest, CambiareNomeETipoLasciaSoloLeChiaviDelNuovo)
{
    Connessione c;
    c.Nome = "Vecchio";
    c.Tipo = "SSH";
    c.Host = "h";
    c.Salva(*settings);
    Connessione::Togli(*settings, c.Nome);
    c.Nome = "Nuovo";
    c.Tipo = "Seriale";
    c.Porta = "/dev/ttyS1";
    c.Salva(*settings);
    Apri();
    EXPECT_TRUE(Chiavi("connessione.Vecchio.").isEmpty());
    EXPECT_EQ(Chiavi("connessione.Nuovo."),
              (QStringList{"baud", "cr", "eco", "formato", "invio", "lf", "porta", "tipo"}));
}

TEST_F(ConnessioneTest, NomiNonValidi)
{
    struct Caso {
        QString nome;
        std::optional<QString> errore;
    };
    const QString controllo = QStringLiteral("il nome non puo' contenere a capo o altri caratteri di controllo");
    // The order of the checks shows here: " \t " is a missing name although it contains a tab, and
    // "ritorno\r" is reported for its control character, not for the whitespace at its end.
    const Caso casi[] = {
        {"", QStringLiteral("manca il nome")},
        {" \t ", QStringLiteral("manca il nome")},
        {"a[1]", QStringLiteral("il nome non puo' contenere [ ] = ; #")},
        {"x=y", QStringLiteral("il nome non puo' contenere [ ] = ; #")},
        {"uno;due", QStringLiteral("il nome non puo' contenere [ ] = ; #")},
        {"#1", QStringLiteral("il nome non puo' contenere [ ] = ; #")},
        {"riga\nnuova", controllo},
        {"ritorno\r", controllo},
        {"tab\tqui", controllo},
        {"spazio ", QStringLiteral("il nome non puo' iniziare o finire con uno spazio")},
        {"Banco 2", std::nullopt},
        {"a.b", std::nullopt},
        {QStringLiteral("Caff\u00E8"), std::nullopt},
    };
    for (const Caso& caso : casi)
        EXPECT_EQ(Connessione::NomeNonValido(caso.nome), caso.errore) << caso.nome.toStdString();
}

TEST_F(ConnessioneTest, CaratteriDiControlloNonArrivanoAlFile)
{
    struct Caso {
        const char* nome;
        // A plain function pointer is enough, as the lambdas below capture nothing. Each one
        // spoils a single field of a valid record, so the message must name that field. The host
        // case shows the danger: its line break would add a "numero" line of its own to the file.
        void (*guasta)(Connessione&);
        QString messaggio;
    };
    const Caso casi[] = {
        {"name", [](Connessione& c) { c.Nome = "x\ny"; },
         QStringLiteral("il nome non puo' contenere a capo o altri caratteri di controllo")},
        {"host", [](Connessione& c) { c.Host = "h\r\nnumero = 1"; },
         QStringLiteral("\u00ABhost\u00BB non puo' contenere a capo o altri caratteri di controllo")},
        {"ssh options", [](Connessione& c) { c.OpzioniSsh = "-v\x1B"; },
         QStringLiteral("\u00ABopzioni_ssh\u00BB non puo' contenere a capo o altri caratteri di controllo")},
        {"enter", [](Connessione& c) { c.Invio = "CR\n"; },
         QStringLiteral("\u00ABinvio\u00BB non puo' contenere a capo o altri caratteri di controllo")},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Connessione c;
        c.Nome = "Prova";
        c.Tipo = "SSH";
        c.Host = "h";
        caso.guasta(c);
        try {
            c.Salva(*settings);
            ADD_FAILURE() << "saved";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), caso.messaggio);
        }
        // The whole record has to be checked before the first key is set; otherwise half of it
        // would stay in settings and reach the file with the next save.
        EXPECT_TRUE(settings->Keys().isEmpty()) << "nothing of the record was written";
        EXPECT_FALSE(settings->Dirty());
    }
}

TEST_F(ConnessioneTest, CreaFaIlTrasportoOSpiegaPercheNo)
{
    struct Caso {
        QString tipo, porta, host;
        int numero;
        QString errore, nome;
    };
    const Caso casi[] = {
        {"Seriale", "", "", 4001, "nessuna porta seriale", ""},
        {"PL2303 diretto", "/dev/ttyUSB0", "", 4001, "il PL2303 diretto c'e' solo su Windows", ""},
        {"TCP", "", "  ", 4001, "manca l'host", ""},
        {"Telnet", "", "h", 0, "porta non valida", ""},
        {"TCP", "", "h", -5, "porta non valida", ""},
        {"SSH", "", "h", 70000, "porta non valida", ""},
        {"TCP", "", "  banco.lan ", 4001, "", "TCP banco.lan:4001"},
        {"Telnet", "", "router", 65535, "", "Telnet router:65535"},
        {"Seriale", "/dev/ttyUSB0", "", 4001, "", "/dev/ttyUSB0 115200 8N1"},
        {"SSH", "", " io@server ", 22, "", "SSH io@server"},
        {"SSH", "", "server", 2222, "", "SSH server:2222"},
        {"Locale", "", "", 4001, "", "Locale shell"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE((caso.tipo + " " + caso.host + " " + QString::number(caso.numero)).toStdString());
        Connessione c;
        c.Tipo = caso.tipo;
        c.Porta = caso.porta;
        c.Host = caso.host;
        c.Numero = caso.numero;
        try {
            const auto trasporto = c.Crea();
            ASSERT_TRUE(trasporto);
            EXPECT_TRUE(caso.errore.isEmpty());
            EXPECT_EQ(trasporto->Nome(), caso.nome);
            EXPECT_EQ(trasporto->Interattivo(), Tipi::Interattivo(caso.tipo));
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), caso.errore);
        }
    }
}

TEST_F(ConnessioneTest, PorteInOrdineDiLunghezzaPoiNome)
{
    EXPECT_TRUE(Connessione::Porte("PL2303 diretto").isEmpty());
    // These are the ports of the machine running the test, so only their order can be checked, and
    // an empty list passes.
    const QStringList porte = Connessione::Porte("Seriale");
    EXPECT_TRUE(std::is_sorted(porte.begin(), porte.end(), [](const QString& a, const QString& b) {
        // Length goes first, so that ttyS2 comes before ttyS10, which a plain text order would
        // reverse.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    })) << porte.join(' ').toStdString();
}

TEST_F(ConnessioneTest, LOpzioneCrSiSalvaESenzaLaChiaveEFalsa)
{
    // A record written before the option existed reads as it did.
    Scrivi("[connessione.Vecchia]\ntipo = TCP\nhost = h\nnumero = 7\nlf = true\n");
    const auto vecchia = Connessione::Leggi(*settings, "Vecchia");
    ASSERT_TRUE(vecchia);
    EXPECT_FALSE(vecchia->Cr);
    EXPECT_TRUE(vecchia->Lf);

    Connessione c = *vecchia;
    c.Cr = true;
    c.Salva(*settings);
    EXPECT_TRUE(File().contains("\ncr = true\n")) << File().toStdString();
    Apri();
    EXPECT_TRUE(Connessione::Leggi(*settings, "Vecchia")->Cr);
}

TEST_F(ConnessioneTest, LaRiconnessioneSiSalvaSoloAccesaESenzaLaChiaveESpenta)
{
    Scrivi("[connessione.Vecchia]\ntipo = TCP\nhost = h\nnumero = 7\n");
    const auto vecchia = Connessione::Leggi(*settings, "Vecchia");
    ASSERT_TRUE(vecchia);
    EXPECT_FALSE(vecchia->Riconnetti);

    Connessione c = *vecchia;
    c.Riconnetti = true;
    c.Salva(*settings);
    EXPECT_TRUE(File().contains("\nriconnetti = true\n")) << File().toStdString();
    Apri();
    EXPECT_TRUE(Connessione::Leggi(*settings, "Vecchia")->Riconnetti);
    c.Riconnetti = false;
    c.Salva(*settings);
    EXPECT_FALSE(File().contains("riconnetti")) << File().toStdString();
    Apri();
    EXPECT_FALSE(Connessione::Leggi(*settings, "Vecchia")->Riconnetti);
}

TEST_F(ConnessioneTest, LePorteStabiliDiByIdSeguonoIlLoroDispositivo)
{
    // A folder of links stands in for /dev/serial/by-id, plain files for the devices.
    WriteAll(cartella.File("ttyUSB0"), "");
    WriteAll(cartella.File("ttyACM1"), "");
    QDir().mkpath(cartella.File("by-id"));
    const QString ftdi = cartella.File("by-id/usb-FTDI_FT232R_A50285BI-if00-port0");
    const QString arduino = cartella.File("by-id/usb-Arduino_Uno_7563-if00");
    ASSERT_TRUE(QFile::link("../ttyUSB0", ftdi));
    ASSERT_TRUE(QFile::link(cartella.File("ttyACM1"), arduino));
    ASSERT_TRUE(QFile::link(cartella.File("staccato"), cartella.File("by-id/usb-nessuno"))); // nothing behind it

    const QList<Connessione::PortaOfferta> sistema = {
        {cartella.File("ttyUSB0"), "FT232R USB UART \u00B7 FTDI \u00B7 A50285BI"},
        {cartella.File("ttyACM1"), ""},
        {cartella.File("ttyUSB0"), "FT232R USB UART \u00B7 FTDI \u00B7 A50285BI"},
    };
    const QList<Connessione::PortaOfferta> attese = {
        {cartella.File("ttyACM1"), ""},
        {cartella.File("ttyUSB0"), "FT232R USB UART \u00B7 FTDI \u00B7 A50285BI"},
        {arduino, cartella.File("ttyACM1")},
        {ftdi, "FT232R USB UART \u00B7 FTDI \u00B7 A50285BI \u00B7 " + cartella.File("ttyUSB0")},
    };
    EXPECT_EQ(Connessione::PorteDescritte(sistema, cartella.File("by-id")), attese);
    // No such folder (no adapter plugged in): the system's ports alone.
    EXPECT_EQ(Connessione::PorteDescritte(sistema, cartella.File("manca")), attese.mid(0, 2));
    EXPECT_TRUE(Connessione::PorteDescritte("PL2303 diretto").isEmpty());
}

TEST_F(ConnessioneTest, UnRecordDellAssistenteESegnatoFinoAQuandoLUtenteLoAccetta)
{
    Connessione c;
    c.Nome = "server";
    c.Tipo = Tipi::Ssh;
    c.Host = "u@h";
    c.OpzioniSsh = "-p 2222 -A -o ConnectTimeout=5 -R 80:h:80";
    c.DaAssistente = true;
    c.Salva(*settings);
    EXPECT_TRUE(File().contains("origine = assistente\n")) << File().toStdString();
    Apri();
    auto letta = Connessione::Leggi(*settings, "server");
    ASSERT_TRUE(letta);
    EXPECT_TRUE(letta->DaAssistente);
    // Only what lies outside the list is asked; the user's own records and other types ask nothing.
    EXPECT_EQ(letta->DaConfermare(), (QStringList{"-A", "-R 80:h:80"}));
    Connessione propria = *letta;
    propria.DaAssistente = false;
    EXPECT_TRUE(propria.DaConfermare().isEmpty());
    Connessione tcp = *letta;
    tcp.Tipo = Tipi::Tcp;
    EXPECT_TRUE(tcp.DaConfermare().isEmpty());

    Connessione::Accetta(*settings, "server");
    Apri();
    EXPECT_FALSE(File().contains("origine")) << File().toStdString();
    EXPECT_FALSE(Connessione::Leggi(*settings, "server")->DaAssistente);
    EXPECT_EQ(Connessione::Leggi(*settings, "server")->OpzioniSsh, c.OpzioniSsh);

    // Saved again by the user (the connections window writes records without the mark): the mark goes too.
    c.Salva(*settings);
    propria.Salva(*settings);
    Apri();
    EXPECT_FALSE(File().contains("origine")) << File().toStdString();
}

TEST_F(ConnessioneTest, INomiOltreIlLimiteSonoRifiutatiEQuelliNelFileSaltatiSenzaPerderli)
{
    EXPECT_FALSE(Connessione::NomeNonValido(QString(Connessione::LunghezzaMassimaNome, u'n')));
    const auto lungo = Connessione::NomeNonValido(QString(Connessione::LunghezzaMassimaNome + 1, u'n'));
    ASSERT_TRUE(lungo);
    EXPECT_EQ(*lungo, "il nome e' troppo lungo: 201 caratteri (al massimo 200)");
    Connessione c;
    c.Nome = QString(200000, u'n');
    EXPECT_THROW(c.Salva(*settings), std::invalid_argument);

    const QByteArray nome(200000, 'n');
    Scrivi("[connessione." + nome + "]\ntipo = TCP\nhost = h\n[connessione.corto]\ntipo = TCP\nhost = h\n");
    EXPECT_EQ(Connessione::Nomi(*settings), QStringList{"corto"});
    EXPECT_EQ(Connessione::Tutte(*settings).size(), 1);
    EXPECT_FALSE(Connessione::Leggi(*settings, QString::fromLatin1(nome)));
    // Whatever else is saved, the skipped record stays in the file as it was.
    Connessione::Togli(*settings, "corto");
    settings->Save();
    EXPECT_TRUE(File().contains("[connessione." + nome + "]\ntipo = TCP\nhost = h\n"));
}

} // namespace
} // namespace Nivara
