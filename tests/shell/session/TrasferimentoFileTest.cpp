// Files over a session's connection with lrzsz at the far end of a socat pair: every protocol both ways with
// random bytes compared whole, a cancel in the middle that leaves no child, ZMODEM receive that starts when
// the far end sends, the assistant kept to its folder, and lrzsz missing told by name.

#include "shell/session/Sessione.h"

#include "AppNucleo.h"
#include "connections/record/Connessione.h"
#include "fonda/settings/FSettings.h"
#include "shell/session/TrasferimentoFile.h"
#include "support/CartellaImpostazioni.h"
#include "support/CoppiaSocat.h"
#include "support/Entro.h"
#include "support/RisorseTest.h"

#include "assistant/tools/RispostaAttesa.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Nivara {
namespace {

using Test::Entro;

constexpr qsizetype MiB = 1024 * 1024;

QByteArray Casuali(qsizetype quanti)
{
    QByteArray dati(quanti, Qt::Uninitialized);
    QRandomGenerator generatore(20270102);
    for (qsizetype i = 0; i < quanti; i += 4) {
        const quint32 parola = generatore.generate();
        for (qsizetype j = 0; j < 4 && i + j < quanti; ++j)
            dati[i + j] = static_cast<char>(parola >> (8 * j));
    }
    return dati;
}

bool Scrivi(const QString& percorso, const QByteArray& dati)
{
    QFile file(percorso);
    return file.open(QIODevice::WriteOnly) && file.write(dati) == dati.size();
}

QByteArray Leggi(const QString& percorso)
{
    QFile file(percorso);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An lrzsz program at the far end, in cartella, on the pair's far pseudo-terminal through a socat of its
// own over pipes: on the terminal itself, what lrzsz wrote last may be dropped as it ends (the receiver's
// last answer), and the sender here would wait for it. direttamente: on the pseudo-terminal itself, for an
// end that is cancelled.
class Lontano {
public:
    Lontano(const QString& pty, const QString& cartella, const QStringList& programma, bool direttamente = false)
    {
        const QStringList argomenti =
            direttamente ? programma
                         : QStringList{QStringLiteral("socat"), pty + QStringLiteral(",raw,echo=0"),
                                       QStringLiteral("EXEC:") + programma.join(u' ') + QStringLiteral(",pipes")};
        std::vector<QByteArray> parole;
        for (const QString& a : argomenti)
            parole.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& p : parole)
            argv.push_back(p.data());
        argv.push_back(nullptr);
        const QByteArray dove = QFile::encodeName(pty);
        const QByteArray qui = QFile::encodeName(cartella);
        posix_spawn_file_actions_t azioni;
        posix_spawn_file_actions_init(&azioni);
        posix_spawn_file_actions_addopen(&azioni, 0, dove.constData(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&azioni, 0, 1);
        posix_spawn_file_actions_addopen(&azioni, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&azioni, qui.constData());
        if (posix_spawnp(&pid_, argv[0], &azioni, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&azioni);
    }
    ~Lontano()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Attendi();
        }
    }
    pid_t Pid() const { return pid_; }
    // The exit status once it ended by itself within ms, else -1.
    int Fine(int ms)
    {
        int esito = -1;
        Entro(
            [&] {
                int stato = 0;
                if (::waitpid(pid_, &stato, WNOHANG) != pid_)
                    return false;
                esito = WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato);
                pid_ = -1;
                return true;
            },
            ms);
        return esito;
    }

private:
    void Attendi()
    {
        int stato = 0;
        ::waitpid(pid_, &stato, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
};

// A session connected to the near end of a socat pair, a folder for each end.
struct Banco {
    Banco()
    {
        Test::AppNucleo();
        Connessione c;
        c.Nome = QStringLiteral("banco");
        c.Porta = coppia.A();
        c.Salva(*settings);
        settings->Change(QStringLiteral("assistente.cartella"), vicino.path());
        sessione = std::make_unique<Sessione>(*settings);
    }
    ~Banco() { sessione->Termina(); }
    bool Connetti() { return sessione->Connetti(QStringLiteral("banco")) == std::nullopt; }
    // The transfer's answer once it ended.
    QString Esito(int ms = 60000)
    {
        EXPECT_TRUE(Entro([&] { return !sessione->TrasferimentoInCorso(); }, ms));
        const auto t = sessione->Trasferimento();
        return t ? t->Esito() : QString();
    }

    Test::CoppiaSocat coppia;
    Test::CartellaImpostazioni cartella;
    std::unique_ptr<FONDA::FSettings> settings = cartella.Apri();
    QTemporaryDir vicino;
    QTemporaryDir lontano;
    std::unique_ptr<Sessione> sessione;
};

bool LrzszPresente()
{
    return !QStandardPaths::findExecutable(QStringLiteral("rz")).isEmpty();
}

struct Caso {
    const char* Protocollo;
    QStringList Programma; // the far end's program, its options; the file name follows
    qsizetype Byte;
};

// Each protocol sends a file of random bytes that arrives whole, and the terminal shows nothing of it.
TEST(TrasferimentoFile, EveryProtocolSendsTheFileWhole)
{
    if (!LrzszPresente())
        GTEST_SKIP() << "lrzsz is not installed";
    // XMODEM waits for each block's answer: checksum and CRC get a smaller file to keep the run short.
    const std::vector<Caso> casi = {
        {"zmodem", {"rz", "-b"}, MiB},
        {"ymodem", {"rb", "-b"}, MiB},
        {"xmodem-1k", {"rx", "-b", "-c", "arrivato.bin"}, MiB},
        {"xmodem", {"rx", "-b", "-c", "arrivato.bin"}, 256 * 1024},
        {"xmodem", {"rx", "-b", "arrivato.bin"}, 128 * 1024}, // checksum: the receiver asks for it
        {"grezzo", {}, 64 * 1024},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(std::string(caso.Protocollo) + " " + caso.Programma.join(u' ').toStdString());
        Banco banco;
        ASSERT_TRUE(banco.coppia.Problema().isEmpty()) << banco.coppia.Problema().toStdString();
        ASSERT_TRUE(banco.Connetti());
        const QByteArray dati = Casuali(caso.Byte);
        const QString file = banco.vicino.filePath(QStringLiteral("parte.bin"));
        ASSERT_TRUE(Scrivi(file, dati));
        std::unique_ptr<Lontano> lontano;
        if (!caso.Programma.isEmpty()) {
            lontano = std::make_unique<Lontano>(banco.coppia.B(), banco.lontano.path(), caso.Programma);
            ASSERT_GT(lontano->Pid(), 0);
        }
        TrasferimentoFile::Richiesta r;
        r.Protocollo = QString::fromLatin1(caso.Protocollo);
        r.Percorso = file;
        ASSERT_EQ(banco.sessione->AvviaTrasferimento(r), std::nullopt);
        const QString esito = banco.Esito();
        EXPECT_TRUE(esito.startsWith(QStringLiteral("ok: inviato parte.bin, %1 byte in ").arg(caso.Byte)))
            << esito.toStdString();
        if (lontano) {
            EXPECT_EQ(lontano->Fine(20000), 0);
            const QString arrivato = caso.Programma.first() == QLatin1String("rx") ? QStringLiteral("arrivato.bin")
                                                                                    : QStringLiteral("parte.bin");
            QByteArray ricevuti = Leggi(banco.lontano.filePath(arrivato));
            // XMODEM pads the last block with SUB.
            if (caso.Programma.first() == QLatin1String("rx"))
                ricevuti.truncate(dati.size());
            EXPECT_TRUE(ricevuti == dati) << ricevuti.size();
            EXPECT_FALSE(banco.sessione->McpSchermo(0).contains(u'\x18'));
        } else {
            EXPECT_TRUE(banco.coppia.Leggi(caso.Byte, 10000) == dati);
        }
    }
}

// Each protocol receives the far end's file whole into the folder given, under its own name (XMODEM, which
// carries none, under one made from the time).
TEST(TrasferimentoFile, EveryProtocolReceivesTheFileWhole)
{
    if (!LrzszPresente())
        GTEST_SKIP() << "lrzsz is not installed";
    const std::vector<Caso> casi = {
        {"zmodem", {"sz", "-b", "--", "viene.bin"}, MiB},
        {"ymodem", {"sb", "-b", "--", "viene.bin"}, MiB},
        {"xmodem", {"sx", "-b", "-k", "--", "viene.bin"}, MiB},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Protocollo);
        Banco banco;
        ASSERT_TRUE(banco.coppia.Problema().isEmpty()) << banco.coppia.Problema().toStdString();
        ASSERT_TRUE(banco.Connetti());
        const QByteArray dati = Casuali(caso.Byte);
        ASSERT_TRUE(Scrivi(banco.lontano.filePath(QStringLiteral("viene.bin")), dati));
        TrasferimentoFile::Richiesta r;
        r.Invia = false;
        r.Protocollo = QString::fromLatin1(caso.Protocollo);
        r.Percorso = banco.vicino.path();
        ASSERT_EQ(banco.sessione->AvviaTrasferimento(r), std::nullopt);
        Lontano lontano(banco.coppia.B(), banco.lontano.path(), caso.Programma);
        const QString esito = banco.Esito();
        ASSERT_TRUE(esito.startsWith(QStringLiteral("ok: ricevuto "))) << esito.toStdString();
        const QString nome = esito.section(u' ', 2, 2).chopped(1);
        if (r.Protocollo == QLatin1String("xmodem"))
            EXPECT_TRUE(nome.startsWith(QStringLiteral("ricevuto_"))) << nome.toStdString();
        else
            EXPECT_EQ(nome, QStringLiteral("viene.bin"));
        QByteArray ricevuti = Leggi(banco.vicino.filePath(nome));
        if (r.Protocollo == QLatin1String("xmodem"))
            ricevuti.truncate(dati.size());
        EXPECT_TRUE(ricevuti == dati) << ricevuti.size();
        EXPECT_EQ(lontano.Fine(20000), 0);
        EXPECT_FALSE(banco.sessione->McpSchermo(0).contains(QStringLiteral("B00")));
    }
}

// The far end runs sz while the terminal is in use: the session receives by itself into its folder, the
// terminal keeps what came before and shows nothing of the protocol.
TEST(TrasferimentoFile, ZmodemReceiveStartsWhenTheFarEndSends)
{
    if (!LrzszPresente())
        GTEST_SKIP() << "lrzsz is not installed";
    Banco banco;
    ASSERT_TRUE(banco.coppia.Problema().isEmpty());
    ASSERT_TRUE(banco.Connetti());
    QTemporaryDir arrivi;
    banco.settings->Change(QStringLiteral("trasferimento.cartella"), arrivi.path());
    const QByteArray dati = Casuali(MiB);
    ASSERT_TRUE(Scrivi(banco.lontano.filePath(QStringLiteral("da-solo.bin")), dati));
    ASSERT_TRUE(banco.coppia.Scrivi("$ sz da-solo.bin\r\n"));
    ASSERT_TRUE(Entro([&] { return banco.sessione->McpSchermo(0).contains("$ sz da-solo.bin"); }));
    Lontano lontano(banco.coppia.B(), banco.lontano.path(), {"sz", "-b", "--", "da-solo.bin"});
    ASSERT_TRUE(Entro([&] { return banco.sessione->Trasferimento() != nullptr; }));
    const QString esito = banco.Esito();
    EXPECT_TRUE(esito.startsWith(QStringLiteral("ok: ricevuto da-solo.bin, %1 byte in ").arg(MiB))) << esito.toStdString();
    EXPECT_TRUE(Leggi(arrivi.filePath(QStringLiteral("da-solo.bin"))) == dati);
    EXPECT_EQ(lontano.Fine(20000), 0);
    const QString schermo = banco.sessione->McpSchermo(0);
    EXPECT_TRUE(schermo.contains("$ sz da-solo.bin"));
    EXPECT_FALSE(schermo.contains(QStringLiteral("B00"))) << schermo.toStdString();
    // The terminal is the terminal's again.
    ASSERT_TRUE(banco.coppia.Scrivi("dopo\r\n"));
    EXPECT_TRUE(Entro([&] { return banco.sessione->McpSchermo(0).contains("dopo"); }));
}

// Annulla in the middle: the far end is told (it gives up), the child is gone, the session stays connected.
TEST(TrasferimentoFile, CancelInTheMiddleLeavesNoChild)
{
    if (!LrzszPresente())
        GTEST_SKIP() << "lrzsz is not installed";
    for (const bool invia : {true, false}) {
        SCOPED_TRACE(invia ? "send" : "receive");
        Banco banco;
        ASSERT_TRUE(banco.coppia.Problema().isEmpty());
        ASSERT_TRUE(banco.Connetti());
        const std::vector<pid_t> prima = Nivara::Test::Figli();
        const QByteArray dati = Casuali(64 * MiB);
        TrasferimentoFile::Richiesta r;
        r.Invia = invia;
        r.Protocollo = QStringLiteral("zmodem");
        std::unique_ptr<Lontano> lontano;
        if (invia) {
            r.Percorso = banco.vicino.filePath(QStringLiteral("grande.bin"));
            ASSERT_TRUE(Scrivi(r.Percorso, dati));
            lontano = std::make_unique<Lontano>(banco.coppia.B(), banco.lontano.path(), QStringList{"rz", "-b"}, true);
            ASSERT_EQ(banco.sessione->AvviaTrasferimento(r), std::nullopt);
        } else {
            r.Percorso = banco.vicino.path();
            ASSERT_TRUE(Scrivi(banco.lontano.filePath(QStringLiteral("grande.bin")), dati));
            ASSERT_EQ(banco.sessione->AvviaTrasferimento(r), std::nullopt);
            lontano = std::make_unique<Lontano>(banco.coppia.B(), banco.lontano.path(),
                                                QStringList{"sz", "-b", "--", "grande.bin"}, true);
        }
        ASSERT_TRUE(Entro([&] { return banco.sessione->Trasferimento()->Byte() > MiB; }, 30000));
        banco.sessione->AnnullaTrasferimento();
        EXPECT_EQ(banco.Esito(10000), QStringLiteral("trasferimento annullato"));
        // The far end heard the cancel and gave up (lrzsz ends with a failure).
        EXPECT_GT(lontano->Fine(20000), 0);
        std::vector<pid_t> dopo = Nivara::Test::Figli({lontano->Pid()});
        EXPECT_EQ(dopo, prima);
        EXPECT_TRUE(banco.sessione->Connessa());
        EXPECT_FALSE(banco.sessione->TrasferimentoInCorso());
    }
}

// The assistant reaches only its folder: a path outside is refused naming the folder, with nothing sent;
// inside, the answer comes when the transfer ends.
TEST(TrasferimentoFile, TheAssistantIsKeptToItsFolder)
{
    if (!LrzszPresente())
        GTEST_SKIP() << "lrzsz is not installed";
    Banco banco;
    ASSERT_TRUE(banco.coppia.Problema().isEmpty());
    ASSERT_TRUE(banco.Connetti());
    for (const QString& fuori : {QStringLiteral("/etc/passwd"), QStringLiteral("../fuori.bin")}) {
        const auto risposta = banco.sessione->McpAvviaFile(true, fuori, QStringLiteral("zmodem"));
        const std::optional<QString> testo = risposta->Attendi(std::chrono::milliseconds(0));
        ASSERT_TRUE(testo.has_value());
        EXPECT_FALSE(testo->startsWith(QStringLiteral("ok"))) << testo->toStdString();
        EXPECT_TRUE(testo->contains(QDir(banco.vicino.path()).canonicalPath())) << testo->toStdString();
        EXPECT_FALSE(banco.sessione->TrasferimentoInCorso());
    }
    const auto fuoriCartella = banco.sessione->McpAvviaFile(false, QStringLiteral("/tmp"), QStringLiteral("zmodem"));
    EXPECT_FALSE(fuoriCartella->Attendi(std::chrono::milliseconds(0)).value_or("ok").startsWith("ok"));

    const QByteArray dati = Casuali(100000);
    ASSERT_TRUE(Scrivi(banco.vicino.filePath(QStringLiteral("dentro.bin")), dati));
    Lontano lontano(banco.coppia.B(), banco.lontano.path(), {"rz", "-b"});
    const auto risposta = banco.sessione->McpAvviaFile(true, QStringLiteral("dentro.bin"), QStringLiteral("zmodem"));
    std::optional<QString> testo;
    ASSERT_TRUE(Entro([&] { return (testo = risposta->Attendi(std::chrono::milliseconds(0))).has_value(); }, 30000));
    EXPECT_TRUE(testo->startsWith(QStringLiteral("ok: inviato dentro.bin, 100000 byte in "))) << testo->toStdString();
    EXPECT_TRUE(Leggi(banco.lontano.filePath(QStringLiteral("dentro.bin"))) == dati);
}

// Without lrzsz on PATH the protocols say which package to install; a raw send needs none.
TEST(TrasferimentoFile, LrzszMissingNamesThePackage)
{
    Banco banco;
    ASSERT_TRUE(banco.coppia.Problema().isEmpty());
    ASSERT_TRUE(banco.Connetti());
    const QString file = banco.vicino.filePath(QStringLiteral("f.bin"));
    ASSERT_TRUE(Scrivi(file, "abc"));
    QTemporaryDir vuota;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(vuota.path()));
    for (const char* protocollo : {"zmodem", "ymodem", "xmodem"}) {
        TrasferimentoFile::Richiesta r;
        r.Protocollo = QString::fromLatin1(protocollo);
        r.Percorso = file;
        const std::optional<QString> errore = banco.sessione->AvviaTrasferimento(r);
        ASSERT_TRUE(errore.has_value());
        EXPECT_TRUE(errore->contains(QStringLiteral("installare il pacchetto lrzsz"))) << errore->toStdString();
        EXPECT_FALSE(banco.sessione->TrasferimentoInCorso());
    }
    TrasferimentoFile::Richiesta grezzo;
    grezzo.Protocollo = QStringLiteral("grezzo");
    grezzo.Percorso = file;
    EXPECT_EQ(banco.sessione->AvviaTrasferimento(grezzo), std::nullopt);
    qputenv("PATH", path);
    EXPECT_TRUE(banco.Esito().startsWith(QStringLiteral("ok: inviato f.bin, 3 byte")));
    EXPECT_EQ(banco.coppia.Leggi(3), "abc");
}

// The start of a ZMODEM send is found in one chunk or across two, and not in look-alikes.
TEST(TrasferimentoFile, TheZmodemStartIsFoundAcrossChunks)
{
    const auto trova = [](std::initializer_list<QByteArray> pezzi) {
        char prima[2] = {0, 0};
        bool trovato = false;
        for (const QByteArray& p : pezzi)
            trovato = TrasferimentoFile::InizioZmodem(p.constData(), static_cast<int>(p.size()), prima) || trovato;
        return trovato;
    };
    EXPECT_TRUE(trova({"rz\r**\x18" "B00000000000000\r\x8a\x11"}));
    EXPECT_TRUE(trova({"rz\r**", "\x18" "B0000"}));
    EXPECT_TRUE(trova({"rz\r*", "*\x18" "B0000"}));
    EXPECT_FALSE(trova({"*\x18" "B00", "\x18\x18\x18"}));
    EXPECT_FALSE(trova({"**\x18" "A00"}));
    EXPECT_FALSE(trova({"testo qualunque senza CAN"}));
}

} // namespace
} // namespace Nivara
