#include "fonda/pty/FPty.h"

#include "support/RisorseTest.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <memory>

#include <algorithm>
#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>

using FONDA::FPty;
using Nivara::Test::Raccolta;

namespace {

constexpr int Attesa = 10000; // ms: a bound for things that take milliseconds

// A child under a pseudo-terminal whose output and end land in a Raccolta.
struct Figlio {
    Figlio(const QString& programma, const QStringList& argomenti, const QString& cartella = {}, int colonne = 80,
           int righe = 24)
        : pty(std::make_unique<FPty>(programma, argomenti, cartella, colonne, righe))
    {
        // Both callbacks hold this, so a Figlio must not be moved. They are set before Avvia
        // because a failed start reports its end from within that call.
        pty->SetDati([this](FPty&, const char* dati, int numero) { raccolta.Dati(dati, numero); });
        pty->SetFinito([this](FPty& p) { raccolta.Evento(QStringLiteral("fine %1").arg(p.CodiceUscita())); });
    }

    Raccolta raccolta;
    // Declared after raccolta and so destroyed before it: a callback that runs during the release
    // still finds a live raccolta.
    std::unique_ptr<FPty> pty;
};

QStringList Sh(const QString& comando)
{
    return {QStringLiteral("-c"), comando};
}

} // namespace

TEST(FPty, AProgramThatDoesNotExistFailsAndReportsTheEndOnceBeforeAvviaReturns)
{
    Figlio figlio(QStringLiteral("nivara-programma-che-non-esiste"), {});
    EXPECT_FALSE(figlio.pty->Avvia());
    // errno 2 is ENOENT, no such file.
    EXPECT_EQ(figlio.pty->Motivo(), QStringLiteral("posix_spawnp nivara-programma-che-non-esiste: errno 2"));
    // Read without waiting, since the end must already be recorded when Avvia returns. The code is
    // -1 because no child ever ran.
    EXPECT_EQ(figlio.raccolta.Fatti(), QStringList{QStringLiteral("fine -1")});
    EXPECT_FALSE(figlio.pty->Scrivi("x", 1));

    // A second start does not try again and reports nothing more.
    EXPECT_FALSE(figlio.pty->Avvia());
    EXPECT_EQ(figlio.raccolta.Fatti().size(), 1);

    Figlio percorso(QStringLiteral("/nessuna/cartella/programma"), {});
    EXPECT_FALSE(percorso.pty->Avvia());
    EXPECT_EQ(percorso.pty->Motivo(), QStringLiteral("posix_spawnp /nessuna/cartella/programma: errno 2"));
}

TEST(FPty, ExitCodesAndAllOutputBeforeTheEnd)
{
    struct Caso {
        const char* comando;
        int codice;
    };
    // A child ended by a signal reports 128 plus the signal number, as shells do: TERM is 15 and
    // gives 143, KILL is 9 and gives 137. The first case writes in two parts, which must arrive
    // joined and in order.
    const Caso casi[] = {
        {"printf 'ciao '; printf 'mondo'; exit 0", 0},
        {"printf 'ciao mondo'; exit 255", 255},
        {"printf 'ciao mondo'; kill -TERM $$", 143},
        {"printf 'ciao mondo'; kill -KILL $$", 137},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.comando);
        Figlio figlio(QStringLiteral("sh"), Sh(QString::fromLatin1(caso.comando)));
        ASSERT_TRUE(figlio.pty->Avvia()) << figlio.pty->Motivo().toStdString();
        ASSERT_TRUE(figlio.raccolta.AttendiEventi(1, Attesa));
        EXPECT_EQ(figlio.pty->CodiceUscita(), caso.codice);
        // There is no further wait after the end event, so this fails if any output is delivered
        // later than the end.
        EXPECT_EQ(figlio.raccolta.Ricevuti(), QByteArray("ciao mondo"));
        const QStringList eventi = figlio.raccolta.Eventi();
        // The end has to be the last event and, by the next check, must not be reported twice.
        EXPECT_EQ(eventi.last(), QStringLiteral("fine %1").arg(caso.codice));
        EXPECT_EQ(eventi.count(QStringLiteral("fine %1").arg(caso.codice)), 1);
        EXPECT_FALSE(figlio.pty->Scrivi("x", 1)); // ended
    }
}

TEST(FPty, TheChildSeesItsSizeAndEveryResize)
{
    // stty prints rows before columns, while the constructor and Ridimensiona take columns first,
    // so 30 columns by 10 rows show up as "10 30". Each read holds the child back until the test
    // sends a line.
    Figlio figlio(QStringLiteral("sh"), Sh(QStringLiteral("stty size; read a; stty size; read b; stty size")),
                  QString(), 30, 10);
    ASSERT_TRUE(figlio.pty->Avvia());
    ASSERT_TRUE(figlio.raccolta.AttendiDati("10 30", Attesa));

    // The size is changed before the newline is written; the other way round stty could still
    // print the old one.
    figlio.pty->Ridimensiona(100, 40);
    ASSERT_TRUE(figlio.pty->Scrivi("\n", 1));
    ASSERT_TRUE(figlio.raccolta.AttendiDati("40 100", Attesa));

    // Both values are raised to 1, and the child sees the raised size as well.
    figlio.pty->Ridimensiona(0, 0);
    EXPECT_EQ(figlio.pty->Colonne(), 1);
    EXPECT_EQ(figlio.pty->Righe(), 1);
    ASSERT_TRUE(figlio.pty->Scrivi("\n", 1));
    // The leading line feed ties the match to the start of a line, so the digits cannot be found
    // inside a longer number.
    ASSERT_TRUE(figlio.raccolta.AttendiDati("\n1 1", Attesa));
    ASSERT_TRUE(figlio.raccolta.AttendiEventi(1, Attesa));
    EXPECT_EQ(figlio.pty->CodiceUscita(), 0);
}

TEST(FPty, WorkingDirectoryEnvironmentAndTerminal)
{
    Nivara::Test::TestFolder cartella;
    const QString script = cartella.File(QStringLiteral("prova.sh"));
    // ${HOME-tolta} prints "tolta" only if HOME is unset, which tells a removed variable from an
    // empty one. tty -s succeeds only if standard input is a terminal. Field 6 of the stat file is
    // the session id, and it equals the process id only for a session leader; counting fields by
    // spaces works because the script's name has none.
    Nivara::Test::WriteAll(script, "#!/bin/sh\n"
                                   "pwd\n"
                                   "echo \"term=$TERM extra=$NIVARA_PROVA casa=${HOME-tolta}\"\n"
                                   "tty -s && echo terminale\n"
                                   "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" -eq $$ ] && echo capo\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A relative program is taken from the working directory.
    Figlio figlio(QStringLiteral("./prova.sh"), {}, cartella.Path());
    figlio.pty->SetVariabile(QStringLiteral("NIVARA_PROVA"), QStringLiteral("42"));
    // An empty optional removes the variable from the child's environment.
    figlio.pty->SetVariabile(QStringLiteral("HOME"), std::nullopt);
    ASSERT_TRUE(figlio.pty->Avvia()) << figlio.pty->Motivo().toStdString();
    ASSERT_TRUE(figlio.raccolta.AttendiEventi(1, Attesa));
    const QByteArray uscita = figlio.raccolta.Ricevuti();
    // The canonical path is compared because the temporary folder may be reached through a
    // symbolic link. The terminal turns each line feed into a carriage return and a line feed.
    EXPECT_TRUE(uscita.contains(QDir(cartella.Path()).canonicalPath().toUtf8() + "\r\n")) << uscita.toStdString();
    EXPECT_TRUE(uscita.contains("term=xterm-256color extra=42 casa=tolta")) << uscita.toStdString();
    EXPECT_TRUE(uscita.contains("terminale")) << uscita.toStdString();
    EXPECT_TRUE(uscita.contains("capo")) << uscita.toStdString(); // a session of its own
    EXPECT_EQ(figlio.pty->CodiceUscita(), 0);
}

TEST(FPty, TheChildInheritsNoDescriptorButItsTerminal)
{
    // The terminal, what the test process was itself given to pass on, and the folder ls lists
    // (on the lowest free number).
    QStringList attesi = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};
    const QStringList nostri =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& voce : nostri) {
        const int fd = voce.toInt();
        // A result of 0 means open and without the close-on-exec flag, so a child inherits it
        // rightfully. The descriptor that entryList itself used is closed by now and gives -1.
        if (fd > 2 && ::fcntl(fd, F_GETFD) == 0)
            attesi.append(voce);
    }
    int libero = 3;
    // With only 0, 1 and 2 inherited this stops at 3; if 3 is inherited too, it stops at 4.
    while (attesi.contains(QString::number(libero)))
        ++libero;
    attesi.append(QString::number(libero));
    Figlio figlio(QStringLiteral("ls"), {QStringLiteral("/proc/self/fd")});
    ASSERT_TRUE(figlio.pty->Avvia());
    ASSERT_TRUE(figlio.raccolta.AttendiEventi(1, Attesa));
    QStringList visti =
        QString::fromUtf8(figlio.raccolta.Ricevuti()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Both lists are sorted as text, so 10 comes before 2 in each and the comparison still holds.
    std::sort(visti.begin(), visti.end());
    std::sort(attesi.begin(), attesi.end());
    EXPECT_EQ(visti, attesi);
}

TEST(FPty, AGrandchildKeepingTheTerminalOpenDelaysTheEndOnlyByTheGraceTime)
{
    const int thread = Nivara::Test::Thread();
    // The grandchild ignores the hang-up and keeps the slave side open after the child is gone.
    Figlio figlio(QStringLiteral("sh"), Sh(QStringLiteral("trap '' HUP; sleep 30 & echo nipote=$!; exit 3")));
    ASSERT_TRUE(figlio.pty->Avvia());
    // Waits for the line end so that the number is complete before it is parsed: "nipote=1234"
    // gives 1234.
    ASSERT_TRUE(figlio.raccolta.AttendiDati("\n", Attesa));
    const QByteArray uscita = figlio.raccolta.Ricevuti();
    const pid_t nipote = uscita.mid(uscita.indexOf('=') + 1).trimmed().toInt();
    ASSERT_GT(nipote, 0);

    // The sleeping grandchild keeps the slave side open, so the terminal reports no end by itself.
    // The limit therefore has to include the grace time.
    ASSERT_TRUE(figlio.raccolta.AttendiEventi(1, FPty::Grazia + Attesa));
    EXPECT_EQ(figlio.pty->CodiceUscita(), 3);
    EXPECT_TRUE(Nivara::Test::Vivo(nipote)); // not ours to kill: the child ended on its own
    EXPECT_FALSE(figlio.pty->Scrivi("x", 1));
    // Closing the master after the grace time has stopped the reading loop too.
    EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));
    ::kill(nipote, SIGKILL);
}

TEST(FPty, FermaKillsTheChildAndEveryDescendant)
{
    // Both counts are taken before the child starts, as the base for the checks after the release.
    const int descrittori = Nivara::Test::Descrittori();
    const int thread = Nivara::Test::Thread();
    // setsid puts the second sleep in a session of its own, where a signal to the child's process
    // group would not reach it. The wait keeps the shell running until Ferma.
    Figlio figlio(QStringLiteral("sh"),
                  Sh(QStringLiteral("sleep 60 & echo a=$!; setsid sleep 60 & echo b=$!; echo pronto; wait")));
    ASSERT_TRUE(figlio.pty->Avvia());
    ASSERT_TRUE(figlio.raccolta.AttendiDati("pronto", Attesa));
    const QByteArray uscita = figlio.raccolta.Ricevuti();
    // Takes the digits between the name and the carriage return that the terminal adds: "a=123"
    // gives 123. The 2 is the length of "a=".
    const auto pid = [&](const char* nome) {
        const int inizio = uscita.indexOf(nome) + 2;
        return static_cast<pid_t>(uscita.mid(inizio, uscita.indexOf('\r', inizio) - inizio).toInt());
    };
    const pid_t a = pid("a=");
    const pid_t b = pid("b=");
    const pid_t figlioPid = figlio.pty->Pid();
    ASSERT_TRUE(Nivara::Test::Vivo(a));
    ASSERT_TRUE(Nivara::Test::Vivo(b));

    figlio.pty->Ferma();
    ASSERT_TRUE(figlio.raccolta.AttendiEventi(1, Attesa));
    // A child stopped through Ferma reports -1, not the 137 of one that was killed from elsewhere.
    EXPECT_EQ(figlio.pty->CodiceUscita(), -1);
    // The two sleeps are not children of this process, so it cannot wait for them directly and
    // polls until they are gone.
    EXPECT_TRUE(Nivara::Test::Entro(Attesa, [&] { return !Nivara::Test::Vivo(a) && !Nivara::Test::Vivo(b); }));

    figlio.pty.reset();
    EXPECT_EQ(Nivara::Test::Descrittori(), descrittori);
    EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));
    int stato = 0;
    EXPECT_EQ(::waitpid(figlioPid, &stato, WNOHANG), -1); // already reaped
}

TEST(FPty, ReleaseKillsARunningChildAndLeavesNothingBehind)
{
    const int descrittori = Nivara::Test::Descrittori();
    const int thread = Nivara::Test::Thread();
    pid_t pid = -1;
    {
        Figlio figlio(QStringLiteral("sh"), Sh(QStringLiteral("echo pronto; sleep 60")));
        ASSERT_TRUE(figlio.pty->Avvia());
        ASSERT_TRUE(figlio.raccolta.AttendiDati("pronto", Attesa));
        pid = figlio.pty->Pid();
        // Both thread names are confirmed while the child runs; otherwise the later check that the
        // reading thread is gone would prove nothing.
        const QStringList nomi = Nivara::Test::NomiThread();
        EXPECT_TRUE(nomi.contains(QStringLiteral("FPty lettura")) && nomi.contains(QStringLiteral("FPty attesa")));
        // Chiudi from another thread ends the blocked reading loop; writes stop at once.
        std::thread([&] { figlio.pty->Chiudi(); }).join();
        EXPECT_TRUE(Nivara::Test::Entro(
            Attesa, [] { return !Nivara::Test::NomiThread().contains(QStringLiteral("FPty lettura")); }));
        EXPECT_FALSE(figlio.pty->Scrivi("x", 1));
    }
    // Checked without waiting: the child must be gone by the time the destructor at the end of the
    // block returns.
    EXPECT_FALSE(Nivara::Test::Vivo(pid));
    EXPECT_TRUE(Nivara::Test::Figli().empty());
    EXPECT_EQ(Nivara::Test::Descrittori(), descrittori);
    EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));
}

TEST(FPty, ReleasingFromWithinItsOwnCallbacksNeitherDeadlocksNorLeaks)
{
    const int thread = Nivara::Test::Thread();
    const int descrittori = Nivara::Test::Descrittori();
    // Runs once with the release in the end callback and once in the data callback.
    for (const bool nellaFine : {true, false}) {
        SCOPED_TRACE(nellaFine ? "Finito" : "Dati");
        // The test and the callback may use the pointer from different threads, hence the atomic.
        std::atomic<FPty*> pty{new FPty(QStringLiteral("sh"), Sh(QStringLiteral("echo pronto; sleep 60")), {}, 80, 24)};
        std::atomic<bool> rilasciato{false};
        auto rilascia = [&](FPty& p) {
            // Only the first call gets the pointer back from the exchange; a later one, such as
            // for a second piece of output, finds null and deletes nothing.
            if (pty.exchange(nullptr) == &p) {
                // The object is gone after this statement, and the flag is set afterwards, so the
                // test goes on only once the destructor has returned.
                delete &p;
                rilasciato = true;
            }
        };
        if (nellaFine)
            pty.load()->SetFinito(rilascia);
        else
            pty.load()->SetDati([&](FPty& p, const char*, int) { rilascia(p); });
        ASSERT_TRUE(pty.load()->Avvia());
        // Brings the end about, as the child would otherwise sleep for a minute.
        if (nellaFine)
            pty.load()->Ferma();
        ASSERT_TRUE(Nivara::Test::Entro(Attesa, [&] { return rilasciato.load(); }));
        EXPECT_TRUE(Nivara::Test::ThreadSonoTornati(thread));
        // Polled, because the thread that ran the callback may still be finishing when the flag is
        // set.
        EXPECT_TRUE(Nivara::Test::Entro(Attesa, [&] { return Nivara::Test::Descrittori() == descrittori; }));
        EXPECT_TRUE(Nivara::Test::Figli().empty());
    }
}

TEST(FPty, WritesReachTheChildWholeAndInOrder)
{
    // In raw mode the terminal does not act on control bytes or rewrite line ends, and without
    // echo the input does not come back mixed with the checksum. "pronto" is printed only after
    // the switch, so waiting for it keeps the data from arriving too early.
    Figlio figlio(QStringLiteral("sh"),
                  Sh(QStringLiteral("stty raw -echo -iexten cs8; echo pronto; head -c 50000 | md5sum")));
    ASSERT_TRUE(figlio.pty->Avvia());
    ASSERT_TRUE(figlio.raccolta.AttendiDati("pronto", Attesa)); // the terminal passes every byte from now on
    QByteArray blocco(50000, '\0');
    // The bytes run from 0 to 250 and start over. As 251 is prime, the pattern does not line up
    // with blocks of a power of two, so a lost or swapped block changes the checksum.
    for (int i = 0; i < blocco.size(); ++i)
        blocco[i] = static_cast<char>(i % 251);
    // A length of 0 is refused and sends nothing.
    EXPECT_FALSE(figlio.pty->Scrivi(blocco.constData(), 0));
    // More than the terminal buffers at once: Scrivi waits for the child to take it all.
    ASSERT_TRUE(figlio.pty->Scrivi(blocco.constData(), static_cast<int>(blocco.size())));
    ASSERT_TRUE(figlio.raccolta.AttendiEventi(1, Attesa));
    EXPECT_EQ(figlio.pty->CodiceUscita(), 0);
    // md5sum prints lower-case hex digits, as toHex does. The output also holds "pronto" and a
    // file name, so it is searched for the sum instead of compared whole.
    const QByteArray somma = QCryptographicHash::hash(blocco, QCryptographicHash::Md5).toHex();
    EXPECT_TRUE(figlio.raccolta.Ricevuti().contains(somma)) << figlio.raccolta.Ricevuti().toStdString();
}
