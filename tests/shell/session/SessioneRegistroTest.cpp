// The session log: what reaches the file in each form, while the session receives a flood; never an existing
// file; a disk that fails ends only the log.

#include "shell/session/RegistroSessione.h"
#include "shell/session/Sessione.h"

#include "AppNucleo.h"
#include "assistant/capture/TestoSchermo.h"
#include "connections/record/Connessione.h"
#include "fonda/settings/FSettings.h"
#include "support/CartellaImpostazioni.h"
#include "support/Entro.h"
#include "support/PeerLoopback.h"
#include "terminal/model/FTerminale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

namespace Nivara {
namespace {

using Nivara::Test::Ascolto;
using Nivara::Test::Capo;
using Nivara::Test::Entro;

// A session connected to a loopback peer, its logs in the test folder's "registri".
struct Banco {
    Nivara::Test::CartellaImpostazioni cartella;
    std::unique_ptr<FONDA::FSettings> settings = cartella.Apri();
    Ascolto peer;
    std::unique_ptr<Sessione> sessione;
    Capo capo;

    explicit Banco(const QString& registri = {}, const QString& registro = QStringLiteral("no"))
    {
        Nivara::Test::AppNucleo();
        settings->Change(QStringLiteral("registro.cartella"),
                         registri.isEmpty() ? cartella.File(QStringLiteral("registri")) : registri);
        Connessione c;
        c.Nome = QStringLiteral("Banco");
        c.Tipo = QStringLiteral("TCP");
        c.Host = QStringLiteral("127.0.0.1");
        c.Numero = peer.Porta();
        c.Lf = false;
        c.Registro = registro;
        c.Orari = false;
        c.Salva(*settings);
        sessione = std::make_unique<Sessione>(*settings);
    }
    bool Connetti()
    {
        if (sessione->Connetti(QStringLiteral("Banco")))
            return false;
        capo = peer.Accetta();
        return capo.Valido();
    }
    bool Mostrato(const QString& testo)
    {
        return Entro([&] { return sessione->McpSchermo(0).contains(testo); }, 60000);
    }
};

// Lines of text, some coloured, some long enough to wrap on an 80-column screen, 'quanti' bytes in all
// (the last line cut short), then a marker line.
QByteArray Diluvio(qsizetype quanti)
{
    QByteArray dati;
    dati.reserve(quanti + 64);
    for (int n = 0; dati.size() < quanti; ++n) {
        QByteArray riga = "riga " + QByteArray::number(n);
        if (n % 7 == 0)
            riga = "\x1b[1;31m" + riga + "\x1b[0m rossa";
        if (n % 5 == 0)
            riga += "\tcon una tabulazione";
        riga += QByteArray(n % 60, 'x');
        // A line redrawn over its first text after a lone CR, and one corrected with a backspace.
        if (n % 11 == 3)
            riga = "attendere 10%\r" + riga;
        if (n % 13 == 4)
            riga += "ab\bc";
        dati += riga + "\r\n";
    }
    dati.truncate(quanti);
    return dati + "\r\nFINE\r\n";
}

QStringList Righe(const QString& testo)
{
    QStringList righe = testo.split(u'\n');
    while (!righe.isEmpty() && righe.last().isEmpty())
        righe.removeLast();
    return righe;
}

TEST(RegistroSessione, FileNamesFromAnyConnectionName)
{
    const QDateTime ora(QDate(2027, 1, 2), QTime(17, 5, 3));
    const struct {
        const char* nome;
        const char* file;
    } casi[] = {
        {"Banco", "Banco_2027-01-02_17-05-03.log"},
        {"../../etc/passwd", "_.._etc_passwd_2027-01-02_17-05-03.log"},
        {"..nascosto", "nascosto_2027-01-02_17-05-03.log"},
        {"a\nb\x01" "c", "a_b_c_2027-01-02_17-05-03.log"},
        {"", "sessione_2027-01-02_17-05-03.log"},
        {"...", "sessione_2027-01-02_17-05-03.log"},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(RegistroSessione::NomeFile(QString::fromUtf8(caso.nome), ora), QString::fromUtf8(caso.file))
            << caso.nome;
}

TEST(RegistroSessione, AnExistingFileIsNeverOpened)
{
    Nivara::Test::CartellaImpostazioni cartella;
    const QDateTime ora(QDate(2027, 1, 2), QTime(17, 5, 3));
    const QString primo = cartella.File(QStringLiteral("Banco_2027-01-02_17-05-03.log"));
    Nivara::Test::WriteAll(primo, "di prima");
    // A link in the next name's place, to a file that must stay as it is.
    Nivara::Test::WriteAll(cartella.File(QStringLiteral("altro")), "altro");
    ASSERT_TRUE(QFile::link(cartella.File(QStringLiteral("altro")),
                            cartella.File(QStringLiteral("Banco_2027-01-02_17-05-03-2.log"))));
    QString errore;
    auto registro = RegistroSessione::Apri(cartella.Path(), QStringLiteral("Banco"),
                                           RegistroSessione::Formato::Grezzo, false, ora, {}, errore);
    ASSERT_TRUE(registro) << errore.toStdString();
    EXPECT_EQ(registro->Percorso(), cartella.File(QStringLiteral("Banco_2027-01-02_17-05-03-3.log")));
    registro->Ricevuti("nuovo", 5);
    EXPECT_EQ(registro->Chiudi(), 5);
    EXPECT_EQ(Nivara::Test::ReadAll(primo), "di prima");
    EXPECT_EQ(Nivara::Test::ReadAll(cartella.File(QStringLiteral("altro"))), "altro");
    EXPECT_EQ(Nivara::Test::ReadAll(registro->Percorso()), "nuovo");
}

TEST(RegistroSessione, ATenMebibyteFloodLoggedRawAndAsTheScreenShowsIt)
{
    Banco banco;
    ASSERT_TRUE(banco.Connetti());
    Sessione& s = *banco.sessione;
    QSignalSpy cambi(&s, &Sessione::RegistroCambiato);

    // Raw: byte for byte what the peer sent.
    ASSERT_EQ(s.AvviaRegistro(RegistroSessione::Formato::Grezzo, true), std::nullopt);
    const QString grezzo = s.FileRegistro();
    EXPECT_TRUE(QFileInfo(grezzo).fileName().startsWith(QStringLiteral("Banco_"))) << grezzo.toStdString();
    EXPECT_EQ(QFileInfo(grezzo).absolutePath(), banco.cartella.File(QStringLiteral("registri")));
    const QByteArray diluvio = Diluvio(10 * 1024 * 1024);
    std::thread manda([&] { banco.capo.Manda(diluvio); });
    ASSERT_TRUE(banco.Mostrato(QStringLiteral("\nFINE\n")));
    manda.join();
    const std::optional<std::int64_t> byte = s.FermaRegistro();
    ASSERT_TRUE(byte);
    EXPECT_EQ(*byte, diluvio.size());
    const QByteArray scritto = Nivara::Test::ReadAll(grezzo);
    EXPECT_EQ(scritto.size(), diluvio.size());
    EXPECT_TRUE(scritto == diluvio);
    EXPECT_TRUE(s.FileRegistro().isEmpty());

    // Text: the lines as the screen shows them (the screen's own rows of a wrapped line are one line here).
    ASSERT_EQ(s.AvviaRegistro(RegistroSessione::Formato::Testo, false), std::nullopt);
    const QString testo = s.FileRegistro();
    EXPECT_NE(testo, grezzo);
    FONDA::RENDER::FTerminale& modello = s.Terminale();
    modello.Ridimensiona(400, 24); // no wrapped rows: one screen row per line
    s.Pulisci();
    std::thread ancora([&] { banco.capo.Manda(diluvio); });
    ASSERT_TRUE(Entro([&] { return s.McpSchermo(0).count(QStringLiteral("\nFINE\n")) == 1; }, 60000));
    ancora.join();
    ASSERT_TRUE(s.FermaRegistro());
    const QStringList registrate = Righe(QString::fromUtf8(Nivara::Test::ReadAll(testo)));
    QStringList schermo = Righe(TestoSchermo::Testo(modello, Sessione::RigheStorico, s.Id()));
    schermo.removeLast(); // the cursor line
    while (!schermo.isEmpty() && schermo.last().isEmpty())
        schermo.removeLast();
    while (!schermo.isEmpty() && schermo.first().isEmpty())
        schermo.removeFirst();
    ASSERT_GT(schermo.size(), 1000);
    ASSERT_GE(registrate.size(), schermo.size());
    EXPECT_EQ(registrate.mid(registrate.size() - schermo.size()), schermo)
        << registrate.mid(registrate.size() - 3).join("|").toStdString() << " // " << schermo.mid(schermo.size() - 3).join("|").toStdString();
    EXPECT_EQ(registrate.first(), QStringLiteral("riga 0 rossa    con una tabulazione"));
    EXPECT_EQ(cambi.size(), 4);
    EXPECT_TRUE(s.Connessa());
    s.Termina();
}

TEST(RegistroSessione, HexShowsBothWaysWithTheirTimesAndTextLinesCarryTheirs)
{
    Banco banco;
    ASSERT_TRUE(banco.Connetti());
    Sessione& s = *banco.sessione;
    ASSERT_EQ(s.AvviaRegistro(RegistroSessione::Formato::Esadecimale, true), std::nullopt);
    const QString esadecimale = s.FileRegistro();
    ASSERT_TRUE(banco.capo.Manda("AB\x01"));
    ASSERT_TRUE(banco.Mostrato(QStringLiteral("AB")));
    s.DallaTastiera("x");
    EXPECT_EQ(banco.capo.Leggi(1), "x");
    ASSERT_TRUE(s.FermaRegistro());
    const QString hex = QString::fromUtf8(Nivara::Test::ReadAll(esadecimale));
    static const QRegularExpression ora(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    const QStringList righe = Righe(hex);
    ASSERT_EQ(righe.size(), 2) << hex.toStdString();
    EXPECT_TRUE(ora.match(righe[0]).hasMatch()) << righe[0].toStdString();
    EXPECT_TRUE(righe[0].contains(QStringLiteral("RX")) && righe[0].contains(QStringLiteral("41 42 01")))
        << righe[0].toStdString();
    EXPECT_TRUE(righe[1].contains(QStringLiteral("TX")) && righe[1].contains(QStringLiteral("78")));
    EXPECT_FALSE(hex.contains(u'\x1b'));

    ASSERT_EQ(s.AvviaRegistro(RegistroSessione::Formato::Testo, true), std::nullopt);
    const QString testo = s.FileRegistro();
    ASSERT_TRUE(banco.capo.Manda("uno\r\n\x1b[32mdue\x1b[0m\r\ntre"));
    ASSERT_TRUE(banco.Mostrato(QStringLiteral("tre")));
    ASSERT_TRUE(s.FermaRegistro());
    const QStringList linee = Righe(QString::fromUtf8(Nivara::Test::ReadAll(testo)));
    ASSERT_EQ(linee.size(), 3);
    const QStringList attese{QStringLiteral("uno"), QStringLiteral("due"), QStringLiteral("tre")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(ora.match(linee[i]).hasMatch()) << linee[i].toStdString();
        EXPECT_EQ(linee[i].mid(24), attese[i]);
    }
    s.Termina();
}

TEST(RegistroSessione, TheRecordStartsItsLogAtConnect)
{
    Banco banco({}, QStringLiteral("grezzo"));
    ASSERT_TRUE(banco.Connetti());
    Sessione& s = *banco.sessione;
    const QString file = s.FileRegistro();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("Banco_"))) << file.toStdString();
    ASSERT_TRUE(banco.capo.Manda("ciao"));
    ASSERT_TRUE(banco.Mostrato(QStringLiteral("ciao")));
    EXPECT_EQ(s.FermaRegistro(), 4);
    EXPECT_EQ(Nivara::Test::ReadAll(file), "ciao");
    s.Termina();
}

// A tiny file system of its own: only root may mount one.
class Montata {
public:
    explicit Montata(const QString& dove, const QString& opzioni) : dove_(dove)
    {
        QDir().mkpath(dove);
        montata_ = QProcess::execute(QStringLiteral("mount"),
                                     {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), opzioni,
                                      QStringLiteral("tmpfs"), dove}) == 0;
    }
    ~Montata()
    {
        if (montata_)
            QProcess::execute(QStringLiteral("umount"), {dove_});
    }
    bool Montata_() const { return montata_; }

private:
    QString dove_;
    bool montata_ = false;
};

TEST(RegistroSessione, AFullOrReadOnlyFolderStopsOnlyTheLog)
{
    Nivara::Test::CartellaImpostazioni radice;
    const QString piena = radice.File(QStringLiteral("piena"));
    const QString sola = radice.File(QStringLiteral("sola"));
    Montata m1(piena, QStringLiteral("size=64k"));
    Montata m2(sola, QStringLiteral("size=64k,ro"));
    if (!m1.Montata_() || !m2.Montata_())
        GTEST_SKIP() << "no tmpfs can be mounted here (not root)";

    {
        Banco banco(piena);
        ASSERT_TRUE(banco.Connetti());
        Sessione& s = *banco.sessione;
        ASSERT_EQ(s.AvviaRegistro(RegistroSessione::Formato::Grezzo, false), std::nullopt);
        const QByteArray diluvio = Diluvio(1024 * 1024);
        std::thread manda([&] { banco.capo.Manda(diluvio); });
        ASSERT_TRUE(banco.Mostrato(QStringLiteral("\nFINE\n")));
        manda.join();
        ASSERT_TRUE(Entro([&] { return s.FileRegistro().isEmpty(); }));
        EXPECT_TRUE(s.TestoStato().contains(QStringLiteral("registro fermato: "))) << s.TestoStato().toStdString();
        // The session goes on both ways.
        EXPECT_TRUE(s.Connessa());
        ASSERT_TRUE(banco.capo.Manda("dopo"));
        ASSERT_TRUE(banco.Mostrato(QStringLiteral("dopo")));
        s.DallaTastiera("x");
        EXPECT_EQ(banco.capo.Leggi(1), "x");
        s.Termina();
    }
    {
        Banco banco(sola);
        ASSERT_TRUE(banco.Connetti());
        Sessione& s = *banco.sessione;
        const std::optional<QString> errore = s.AvviaRegistro(RegistroSessione::Formato::Testo, true);
        ASSERT_TRUE(errore);
        EXPECT_TRUE(errore->startsWith(QStringLiteral("registro non aperto: "))) << errore->toStdString();
        EXPECT_TRUE(s.FileRegistro().isEmpty());
        EXPECT_TRUE(s.Connessa());
        ASSERT_TRUE(banco.capo.Manda("ancora"));
        ASSERT_TRUE(banco.Mostrato(QStringLiteral("ancora")));
        s.Termina();
    }
}

} // namespace
} // namespace Nivara
