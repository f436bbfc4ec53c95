#include "transport/ssh/TrasportoSsh.h"

#include "transport/ssh/ServerSsh.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

using Nivara::TrasportoSsh;
using Nivara::Test::Raccolta;
using Nivara::Test::ServerSsh;

namespace {

constexpr int Attesa = 20000; // ms: a bound for a login on a busy machine

// Must expand in the test body itself, since GTEST_SKIP returns from the function that contains
// it.
#define RICHIEDI_SSHD(server)                                                                                          \
    if (!(server).Problema().isEmpty())                                                                                \
    GTEST_SKIP() << (server).Problema().toStdString()

// raccolta comes before trasporto so that it is destroyed after it: the callbacks write into
// raccolta through this, also while the transport is being taken down.
struct Trasporto {
    Trasporto(const QString& host, int porta, const QString& opzioni, const QString& chiave)
        : trasporto(std::make_unique<TrasportoSsh>(host, porta, opzioni, chiave))
    {
        trasporto->SetRicevuti([this](const char* dati, int numero) { raccolta.Dati(dati, numero); });
        trasporto->SetChiuso([this](const QString& motivo) { raccolta.Evento(motivo); });
    }
    Raccolta raccolta;
    std::unique_ptr<TrasportoSsh> trasporto;
};

bool Invia(TrasportoSsh& trasporto, const QByteArray& testo)
{
    return trasporto.Invia(testo.constData(), static_cast<int>(testo.size()));
}

// PATH for the lifetime of the object.
class PathTemporaneo {
public:
    // Changes the environment of the whole process, so it affects both the search for ssh and the
    // children started meanwhile. Lifetimes must nest, because each object puts back the value it
    // found.
    explicit PathTemporaneo(const QString& valore)
    {
        // Copied into a string first, because setenv may invalidate the pointer that getenv gave.
        if (const char* prima = std::getenv("PATH"))
            prima_ = prima;
        setenv("PATH", valore.toLocal8Bit().constData(), 1);
    }
    ~PathTemporaneo() { setenv("PATH", prima_.c_str(), 1); }
    // A copy would put the old PATH back a second time, perhaps over a newer value.
    PathTemporaneo(const PathTemporaneo&) = delete;
    PathTemporaneo& operator=(const PathTemporaneo&) = delete;

private:
    std::string prima_;
};

// A folder holding a stand-in "ssh" that prints its arguments one per line and exits with the code given.
class SshFinto {
public:
    // The script's folder leads the search path, so it wins over an installed ssh.
    explicit SshFinto(int codice = 0)
        : path_(cartella_.Path() + QStringLiteral(":/usr/bin:/bin"))
    {
        const QString ssh = cartella_.File(QStringLiteral("ssh"));
        // The shell's printf repeats its format for each argument, so -p 2222 prints [-p] and
        // [2222] on separate lines. The brackets make the argument borders visible: one holding a
        // blank would stay within a single pair.
        Nivara::Test::WriteAll(ssh, "#!/bin/sh\nprintf '[%s]\\n' \"$@\"\nexit " + QByteArray::number(codice) + "\n");
        // Without the execute bit the script could not be started as a program.
        QFile::setPermissions(ssh, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The content need not be a real key, because the script does not read it; what the tests use
    // is that the file exists and how it is named.
    QString Chiave(const QString& nome) const
    {
        const QString file = cartella_.File(nome);
        Nivara::Test::WriteAll(file, "chiave");
        return file;
    }

private:
    // Must stay before path_, whose initialiser uses this folder. At the end the order is
    // reversed: PATH is restored first, then the folder goes.
    Nivara::Test::TestFolder cartella_;
    PathTemporaneo path_;
};

} // namespace

TEST(TrasportoSsh, TheCommandLineKeepsEveryUserPartInItsPlace)
{
    SshFinto finto;
    const QString chiave = finto.Chiave(QStringLiteral("-chiave"));
    struct Caso {
        QString host;
        int porta;
        QString opzioni;
        QString chiave;
        QStringList argomenti; // empty: refused with errore
        QString errore;
    };
    const Caso casi[] = {
        {QStringLiteral("h"), 22, {}, {}, {QStringLiteral("--"), QStringLiteral("h")}, {}},
        {QStringLiteral("h"), 2222, QStringLiteral("-A -o ServerAliveInterval=30"), chiave,
         {QStringLiteral("-p"), QStringLiteral("2222"), QStringLiteral("-i"), chiave, QStringLiteral("-o"),
          QStringLiteral("IdentitiesOnly=yes"), QStringLiteral("-A"), QStringLiteral("-o"),
          QStringLiteral("ServerAliveInterval=30"), QStringLiteral("--"), QStringLiteral("h")},
         {}},
        {QStringLiteral("utente@h"), 22, QStringLiteral("  -v \t  -oBatchMode=yes   -l  io "), {},
         {QStringLiteral("-v"), QStringLiteral("-oBatchMode=yes"), QStringLiteral("-l"), QStringLiteral("io"),
          QStringLiteral("--"), QStringLiteral("utente@h")},
         {}},
        // A value may itself begin with "-": it is the option's, not a new option.
        {QStringLiteral("h"), 22, QStringLiteral("-vo -x -E -"), {},
         {QStringLiteral("-vo"), QStringLiteral("-x"), QStringLiteral("-E"), QStringLiteral("-"), QStringLiteral("--"),
          QStringLiteral("h")},
         {}},
        {QStringLiteral("-oProxyCommand=sh"), 22, {}, {}, {}, QStringLiteral("host non valido: «-oProxyCommand=sh»")},
        {QStringLiteral("io@-oProxyCommand=sh"), 22, {}, {}, {},
         QStringLiteral("host non valido: «io@-oProxyCommand=sh»")},
        {QStringLiteral("ssh://-oProxyCommand=sh"), 22, {}, {}, {},
         QStringLiteral("host non valido: «ssh://-oProxyCommand=sh»")},
        {QStringLiteral("io@"), 22, {}, {}, {}, QStringLiteral("host non valido: «io@»")},
        {QStringLiteral("h comando"), 22, {}, {}, {}, QStringLiteral("host non valido: «h comando»")},
        {QStringLiteral("h\n"), 22, {}, {}, {}, QStringLiteral("host non valido: «h\n»")},
        {QString(), 22, {}, {}, {}, QStringLiteral("host non valido: «»")},
        // A piece that is no option would become the host, and the rest a remote command.
        {QStringLiteral("h"), 22, QStringLiteral("altro rm -rf ~"), {}, {}, QStringLiteral("opzione ssh non valida: «altro»")},
        {QStringLiteral("h"), 22, QStringLiteral("-v -- altro"), {}, {}, QStringLiteral("opzione ssh non valida: «--»")},
        {QStringLiteral("h"), 22, QStringLiteral("-o"), {}, {}, QStringLiteral("all'opzione ssh «-o» manca il valore")},
        {QStringLiteral("h"), 22, QStringLiteral("-A -p"), {}, {}, QStringLiteral("all'opzione ssh «-p» manca il valore")},
        {QStringLiteral("h"), 22, {}, QStringLiteral("/nessuna/chiave"), {},
         QStringLiteral("chiave SSH non trovata: /nessuna/chiave")},
        {QStringLiteral("h"), 22, {}, QStringLiteral("/nessuna/chiave.PPK"), {},
         QStringLiteral("chiave SSH non trovata: /nessuna/chiave.PPK")},
        {QStringLiteral("h"), 22, {}, finto.Chiave(QStringLiteral("putty.Ppk")), {},
         QStringLiteral("le chiavi .ppk di PuTTY non vanno con OpenSSH: convertila con PuTTYgen "
                        "(Conversions > Export OpenSSH key)")},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE((caso.host + QStringLiteral(" | ") + caso.opzioni).toStdString());
        QString errore;
        const std::optional<QStringList> argomenti =
            TrasportoSsh::Argomenti(caso.host, caso.porta, caso.opzioni, caso.chiave, errore);
        // An empty list can stand for a refusal because accepted cases are never empty: even the
        // shortest, host h on port 22, gives two arguments.
        if (caso.argomenti.isEmpty()) {
            EXPECT_FALSE(argomenti.has_value());
            EXPECT_EQ(errore, caso.errore);
            // Apri refuses the same way before anything is started.
            Trasporto t(caso.host, caso.porta, caso.opzioni, caso.chiave);
            EXPECT_FALSE(t.trasporto->Apri());
            EXPECT_EQ(t.trasporto->Errore(), caso.errore);
            EXPECT_TRUE(Nivara::Test::Figli().empty());
            // A refused Apri is told through its result and Errore, not also as an end report.
            EXPECT_TRUE(t.raccolta.Eventi().isEmpty());
            continue;
        }
        ASSERT_TRUE(argomenti.has_value()) << errore.toStdString();
        EXPECT_EQ(*argomenti, caso.argomenti);

        // ssh gets exactly these arguments.
        Trasporto t(caso.host, caso.porta, caso.opzioni, caso.chiave);
        ASSERT_TRUE(t.trasporto->Apri()) << t.trasporto->Errore().toStdString();
        ASSERT_TRUE(t.raccolta.AttendiEventi(1, Attesa));
        // The script writes plain \n; the terminal it runs in turns that into \r\n.
        QByteArray atteso;
        for (const QString& argomento : caso.argomenti)
            atteso += '[' + argomento.toUtf8() + "]\r\n";
        // Compared once the end report is in, so the output must have been delivered in full
        // before it.
        EXPECT_EQ(t.raccolta.Ricevuti(), atteso);
        EXPECT_EQ(t.raccolta.Fatti(), QStringList{QStringLiteral("sessione ssh finita")});
    }
}

TEST(TrasportoSsh, NameSshMissingAndTheEndAsAReason)
{
    // The port appears in the name when it differs from 22.
    EXPECT_EQ(TrasportoSsh(QStringLiteral("h"), 22, {}, {}).Nome(), QStringLiteral("SSH h"));
    EXPECT_EQ(TrasportoSsh(QStringLiteral("io@h"), 2222, {}, {}).Nome(), QStringLiteral("SSH io@h:2222"));
    EXPECT_TRUE(TrasportoSsh(QStringLiteral("h"), 22, {}, {}).Interattivo());
    {
        // An empty folder as the whole PATH hides an installed ssh. The block ends before finto is
        // built, so that finto saves and later restores the real PATH.
        Nivara::Test::TestFolder vuota;
        PathTemporaneo path(vuota.Path());
        EXPECT_EQ(TrasportoSsh::TrovaSsh(), std::nullopt);
        Trasporto t(QStringLiteral("h"), 22, {}, {});
        EXPECT_FALSE(t.trasporto->Apri());
        EXPECT_EQ(t.trasporto->Errore(),
                  QStringLiteral("client ssh non trovato (su Windows: funzionalita' facoltativa «Client OpenSSH»)"));
        EXPECT_FALSE(Invia(*t.trasporto, "x"));
        t.trasporto->Chiudi();
        t.trasporto->Chiudi();
    }
    // Code 0 gives "sessione ssh finita" in the table test; another code is named in the reason.
    SshFinto finto(3);
    Trasporto t(QStringLiteral("h"), 22, {}, {});
    ASSERT_TRUE(t.trasporto->Apri());
    ASSERT_TRUE(t.raccolta.AttendiEventi(1, Attesa));
    EXPECT_EQ(t.raccolta.Fatti(), QStringList{QStringLiteral("ssh uscito con codice 3")});
    EXPECT_EQ(t.raccolta.Ricevuti(), QByteArray("[--]\r\n[h]\r\n")); // printed before the end was reported
}

TEST(TrasportoSsh, FirstContactKeyLoginResizeAndNormalEnd)
{
    ServerSsh server;
    RICHIEDI_SSHD(server);
    // The folder may or may not exist on this machine, so its state is noted now; the session must
    // not create it.
    const bool sshPrima = QFileInfo::exists(QDir::homePath() + QStringLiteral("/.ssh"));
    // Taken with the server already running, so what it holds in this process is part of the
    // baseline.
    const int descrittori = Nivara::Test::Descrittori();
    const int thread = Nivara::Test::Thread();
    {
        Trasporto t(ServerSsh::Destinazione(), server.Porta(), server.Opzioni(), server.ChiaveUtente());
        t.trasporto->Ridimensiona(100, 30); // before Apri: the size ssh starts with
        ASSERT_TRUE(t.trasporto->Apri()) << t.trasporto->Errore().toStdString();
        EXPECT_EQ(t.trasporto->Nome(),
                  QStringLiteral("SSH ") + ServerSsh::Destinazione() + QStringLiteral(":%1").arg(server.Porta()));

        // The host-key question is shown in the terminal and answered through Invia.
        ASSERT_TRUE(t.raccolta.AttendiDati("(yes/no", Attesa)) << t.raccolta.Ricevuti().toStdString();
        // \r is what the Enter key sends to a terminal.
        ASSERT_TRUE(Invia(*t.trasporto, "yes\r"));
        ASSERT_TRUE(t.raccolta.AttendiDati("Permanently added", Attesa)) << t.raccolta.Ricevuti().toStdString();

        // The remote shell works out 6*7, so SEGNO_42 cannot come from the echo of the typed line,
        // which shows SEGNO_$((6*7)). Once it is seen, the output of stty before it has arrived
        // too.
        ASSERT_TRUE(Invia(*t.trasporto, "stty size; echo SEGNO_$((6*7))\r"));
        ASSERT_TRUE(t.raccolta.AttendiDati("SEGNO_42", Attesa)) << t.raccolta.Ricevuti().toStdString();
        // stty prints rows before columns, so Ridimensiona(100, 30) shows up as 30 100.
        EXPECT_TRUE(t.raccolta.Ricevuti().contains("30 100\r\n"));

        // A resize while connected reaches the remote side.
        t.trasporto->Ridimensiona(120, 40);
        // A different product, 49, because the gathered text still contains SEGNO_42 and waiting
        // for that would succeed at once.
        ASSERT_TRUE(Invia(*t.trasporto, "stty size; echo SEGNO_$((7*7))\r"));
        ASSERT_TRUE(t.raccolta.AttendiDati("SEGNO_49", Attesa)) << t.raccolta.Ricevuti().toStdString();
        EXPECT_TRUE(t.raccolta.Ricevuti().contains("40 120\r\n"));

        ASSERT_TRUE(Invia(*t.trasporto, "exit\r"));
        ASSERT_TRUE(t.raccolta.AttendiEventi(1, Attesa));
        EXPECT_EQ(t.raccolta.Fatti(), QStringList{QStringLiteral("sessione ssh finita")});
        // Sends are refused after the remote end as well, although Chiudi was not called.
        EXPECT_FALSE(Invia(*t.trasporto, "x"));
    }
    // The accepted host key went into the test folder, which shows that the options from Opzioni
    // reached ssh.
    EXPECT_FALSE(Nivara::Test::ReadAll(server.KnownHosts()).isEmpty());
    EXPECT_EQ(QFileInfo::exists(QDir::homePath() + QStringLiteral("/.ssh")), sshPrima);
    EXPECT_EQ(Nivara::Test::Descrittori(), descrittori);
    EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));
    // sshd is itself a child of this process, so its pid is passed to leave it out.
    EXPECT_TRUE(Nivara::Test::Figli({server.Pid()}).empty());
}

TEST(TrasportoSsh, AWrongKeyEndsWithTheExitCodeAfterSshExplains)
{
    ServerSsh server;
    RICHIEDI_SSHD(server);
    // accept-new takes the unknown host key without a question, so the login goes straight on to
    // the user key. The option has effect because Opzioni sets no value of its own for it.
    Trasporto t(ServerSsh::Destinazione(), server.Porta(),
                server.Opzioni(QStringLiteral("-o StrictHostKeyChecking=accept-new")), server.ChiaveEstranea());
    ASSERT_TRUE(t.trasporto->Apri()) << t.trasporto->Errore().toStdString();
    ASSERT_TRUE(t.raccolta.AttendiEventi(1, Attesa));
    // 255 is the code ssh uses for its own failures; otherwise it passes on the exit code of the
    // remote command.
    EXPECT_EQ(t.raccolta.Fatti(), QStringList{QStringLiteral("ssh uscito con codice 255")});
    EXPECT_TRUE(t.raccolta.Ricevuti().contains("Permission denied")) << t.raccolta.Ricevuti().toStdString();
}

TEST(TrasportoSsh, ChiudiWhileSshWaitsForAnAnswerIsSilentAndKillsIt)
{
    ServerSsh server;
    RICHIEDI_SSHD(server);
    const int descrittori = Nivara::Test::Descrittori();
    const int thread = Nivara::Test::Thread();
    Trasporto t(ServerSsh::Destinazione(), server.Porta(), server.Opzioni(), server.ChiaveUtente());
    ASSERT_TRUE(t.trasporto->Apri());
    // At this question ssh is blocked on input and would not end by itself.
    ASSERT_TRUE(t.raccolta.AttendiDati("(yes/no", Attesa)) << t.raccolta.Ricevuti().toStdString();
    ASSERT_EQ(Nivara::Test::Figli({server.Pid()}).size(), 1u);
    // Noted before Chiudi, so that this very process can be watched until it is gone.
    const pid_t ssh = Nivara::Test::Figli({server.Pid()}).front();

    std::thread([&] { t.trasporto->Chiudi(); }).join(); // returns at once; ssh goes in the background
    EXPECT_FALSE(Invia(*t.trasporto, "yes\r"));
    // Polled rather than checked once, since Chiudi may return while ssh is still ending.
    EXPECT_TRUE(Nivara::Test::Entro(Attesa, [&] { return !Nivara::Test::Vivo(ssh); }));
    // With the transport destroyed, no late report can follow the check on raccolta.
    t.trasporto.reset();
    EXPECT_TRUE(t.raccolta.Fatti().isEmpty());
    EXPECT_EQ(Nivara::Test::Descrittori(), descrittori);
    EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));
    EXPECT_TRUE(Nivara::Test::Figli({server.Pid()}).empty());
}

TEST(TrasportoSsh, ReleasedFromWithinItsOwnEndReport)
{
    SshFinto finto(0);
    const int thread = Nivara::Test::Thread();
    std::atomic<TrasportoSsh*> trasporto{new TrasportoSsh(QStringLiteral("h"), 22, {}, {})};
    std::atomic<bool> rilasciato{false};
    trasporto.load()->SetChiuso([&](const QString&) {
        // Deletes the transport from inside its own callback. A destructor that waited for the
        // thread making this call would never return. exchange empties the pointer before the
        // delete starts.
        delete trasporto.exchange(nullptr);
        rilasciato = true;
    });
    ASSERT_TRUE(trasporto.load()->Apri());
    // The flag is set after the delete, so seeing it means that the destructor has returned.
    ASSERT_TRUE(Nivara::Test::Entro(Attesa, [&] { return rilasciato.load(); }));
    EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));
    EXPECT_TRUE(Nivara::Test::Figli().empty());
}
