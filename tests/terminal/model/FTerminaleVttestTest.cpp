// The model driven by a real full-screen program (vttest) under a pseudo-terminal: its output
// is fed to the model, its queries are answered through the answer queue, and the screen is
// checked at chosen points.
#include "Sequenze.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

using namespace Nivara::Test;

namespace {

constexpr const char* Vttest = "/usr/bin/vttest";

class ProgrammaSuPty {
public:
    ProgrammaSuPty(FONDA::RENDER::FTerminale& modello, int colonne, int righe) : modello_(modello)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        const char* nome = ptsname(master_);
        if (!nome)
            return;
        const std::string slave = nome;
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(righe);
        ws.ws_col = static_cast<unsigned short>(colonne);
        ioctl(master_, TIOCSWINSZ, &ws);
        const std::string geometria = std::to_string(righe) + "x" + std::to_string(colonne);
        pid_ = fork();
        if (pid_ == 0) {
            // Child: only async-signal-safe calls until exec.
            setsid();
            const int s = open(slave.c_str(), O_RDWR);
            if (s < 0)
                _exit(127);
            ioctl(s, TIOCSCTTY, 0);
            dup2(s, 0);
            dup2(s, 1);
            dup2(s, 2);
            if (s > 2)
                close(s);
            char term[] = "TERM=vt100";
            char* env[] = {term, nullptr};
            execle(Vttest, "vttest", geometria.c_str(), static_cast<char*>(nullptr), env);
            _exit(127);
        }
        // The model's answers go back to the program, as the session does with a connection.
        modello_.Risposte.Aggiungi([this](FONDA::RENDER::FTerminale&, const QByteArray& r) { Scrivi(r); });
    }

    ~ProgrammaSuPty()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            close(master_);
    }

    bool Avviato() const { return master_ >= 0 && pid_ > 0; }

    void Scrivi(const QByteArray& dati)
    {
        qsizetype fatto = 0;
        while (fatto < dati.size()) {
            const ssize_t n = write(master_, dati.constData() + fatto, static_cast<size_t>(dati.size() - fatto));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            fatto += n;
        }
    }

    // Feeds the program's output to the model until the condition holds on the screen, then
    // until the output has been quiet for a moment. False on time-out or end of the program.
    bool Attendi(const std::function<bool()>& condizione, int millisecondi = 10000)
    {
        QElapsedTimer tempo;
        tempo.start();
        bool soddisfatta = false;
        while (tempo.elapsed() < millisecondi) {
            pollfd p{master_, POLLIN, 0};
            const int r = poll(&p, 1, soddisfatta ? 150 : 50);
            if (r > 0 && (p.revents & POLLIN)) {
                char buffer[4096];
                const ssize_t n = read(master_, buffer, sizeof buffer);
                if (n <= 0)
                    return soddisfatta;
                modello_.Ricevi(buffer, n);
                Conta(buffer, n);
                continue;
            }
            if (r > 0 && (p.revents & (POLLHUP | POLLERR)))
                return soddisfatta;
            if (soddisfatta)
                return true; // quiet after the condition held
            soddisfatta = condizione();
        }
        return false;
    }

    // How many times the program has asked for RETURN: each screen ends with that prompt.
    int Richieste() const { return richieste_; }

private:
    void Conta(const char* dati, ssize_t n)
    {
        static const QByteArray richiesta("Push <RETURN>");
        coda_ += QByteArray(dati, static_cast<qsizetype>(n));
        qsizetype da = 0;
        while ((da = coda_.indexOf(richiesta, da)) >= 0) {
            ++richieste_;
            da += richiesta.size();
        }
        coda_ = coda_.right(richiesta.size() - 1);
    }

    QByteArray coda_;
    int richieste_ = 0;
    FONDA::RENDER::FTerminale& modello_;
    int master_ = -1;
    pid_t pid_ = -1;
};

QString Schermo(const FONDA::RENDER::FTerminale& t)
{
    QString s;
    for (int r = 0; r < t.Righe(); ++r)
        s += t.TestoRiga(r) + QLatin1Char('\n');
    return s;
}

bool Contiene(const FONDA::RENDER::FTerminale& t, const char* testo)
{
    return Schermo(t).contains(QLatin1String(testo));
}

class VttestSuPty : public testing::Test {
protected:
    void SetUp() override
    {
        if (access(Vttest, X_OK) != 0)
            GTEST_SKIP() << "vttest non installato";
        std::signal(SIGPIPE, SIG_IGN);
        programma = std::make_unique<ProgrammaSuPty>(modello, 80, 24);
        ASSERT_TRUE(programma->Avviato());
        // vttest first asks for the device attributes; the menu shows only after our answer.
        ASSERT_TRUE(programma->Attendi([&] { return Contiene(modello, "Enter choice number (0 - 12):"); }))
            << Schermo(modello).toStdString();
    }

    void Scegli(const char* tasti) { programma->Scrivi(QByteArray(tasti)); }

    FONDA::RENDER::FTerminale modello{80, 24, 1000};
    std::unique_ptr<ProgrammaSuPty> programma;
};

TEST_F(VttestSuPty, TestDeiMovimentiDelCursore)
{
    EXPECT_EQ(modello.TestoRiga(2), QStringLiteral("         VT100 test program, version 2.7 (20221229)"));
    EXPECT_TRUE(Contiene(modello, "          1. Test of cursor movements\n"));

    // Each screen ends with the prompt; the next RETURN moves on.
    const auto schermata = [&](int n) {
        return programma->Attendi([&] { return programma->Richieste() >= n; });
    };
    Scegli("1\r");
    ASSERT_TRUE(schermata(1)) << Schermo(modello).toStdString();
    // A border of '*' and '+' drawn with absolute moves, index, reverse index, next line and
    // relative moves after wraps; inside it a frame of E's left by DECALN around the text.
    const QString stelle(80, QLatin1Char('*'));
    const QString piu = QStringLiteral("*") + QString(78, QLatin1Char('+')) + QStringLiteral("*");
    const QString vuota = QStringLiteral("*+") + QString(76, QLatin1Char(' ')) + QStringLiteral("+*");
    const QString cornice = QStringLiteral("*+") + QString(8, QLatin1Char(' ')) + QString(60, QLatin1Char('E')) +
                            QString(8, QLatin1Char(' ')) + QStringLiteral("+*");
    const auto dentro = [](const char* testo) {
        return QStringLiteral("*+        E ") + QString::fromLatin1(testo).leftJustified(57) + QStringLiteral("E        +*");
    };
    const QStringList attese = {stelle, piu, vuota, vuota, vuota, vuota, vuota, vuota, cornice, dentro(""),
                                dentro("The screen should be cleared,  and have an unbroken bor-"),
                                dentro("der of *'s and +'s around the edge,   and exactly in the"),
                                dentro("middle  there should be a frame of E's around this  text"),
                                dentro("with  one (1) free position around it.    Push <RETURN>"),
                                dentro(""), cornice, vuota, vuota, vuota, vuota, vuota, vuota, piu, stelle};
    for (int r = 0; r < 24; ++r)
        EXPECT_EQ(modello.TestoRiga(r), attese[r]) << "riga " << r;

    Scegli("\r"); // the same border for 132 columns, which this terminal does not switch to
    ASSERT_TRUE(schermata(2));
    Scegli("\r");
    ASSERT_TRUE(schermata(3)) << Schermo(modello).toStdString();
    // Autowrap mixed with BS, HT, CR LF inside a scrolling region under origin mode: the
    // margins hold the letters in order, upper case at the left, lower case at the right.
    // (vttest clears this screen through the 132/80-column switch, a mode this terminal
    // ignores, so only the region it writes is checked.)
    for (int r = 2; r < 20; ++r) {
        const QChar lettera(u'I' + (r - 2));
        EXPECT_EQ(modello.TestoRiga(r), QString(lettera) + QString(78, QLatin1Char(' ')) + lettera.toLower()) << r;
    }

    Scegli("\r");
    ASSERT_TRUE(schermata(4));
    Scegli("\r");
    ASSERT_TRUE(schermata(5)) << Schermo(modello).toStdString();
    // Controls inside escape sequences act at once and the sequence goes on.
    EXPECT_EQ(modello.TestoRiga(0), QStringLiteral("Test of cursor-control characters inside ESC sequences."));
    for (int r = 3; r < 7; ++r)
        EXPECT_EQ(modello.TestoRiga(r), QStringLiteral("A B C D E F G H I")) << r;

    Scegli("\r");
    ASSERT_TRUE(schermata(6)) << Schermo(modello).toStdString();
    EXPECT_EQ(modello.TestoRiga(0), QStringLiteral("Test of leading zeros in ESC sequences."));
    EXPECT_EQ(modello.TestoRiga(3), QStringLiteral("This is a correct sentence"));
    EXPECT_EQ(Invarianti(modello), QString());
}

TEST_F(VttestSuPty, RapportiDelTerminaleUsanoLeRisposte)
{
    Scegli("6\r");
    ASSERT_TRUE(programma->Attendi([&] { return Contiene(modello, "Enter choice number (0 - 7):"); }))
        << Schermo(modello).toStdString();
    EXPECT_TRUE(Contiene(modello, "Menu 6: Terminal Reports/Responses"));

    // Status and cursor position reports: vttest sends the requests and prints our answers.
    Scegli("3\r");
    ASSERT_TRUE(programma->Attendi([&] { return programma->Richieste() >= 1; })) << Schermo(modello).toStdString();
    EXPECT_TRUE(Contiene(modello, "Report is: <27> [ 0 n  -- means \"TERMINAL OK\"")) << Schermo(modello).toStdString();
    EXPECT_TRUE(Contiene(modello, "Report is: <27> [ 5 ; 1 R  -- OK")) << Schermo(modello).toStdString();

    Scegli("\r");
    ASSERT_TRUE(programma->Attendi([&] { return Contiene(modello, "Enter choice number (0 - 7):"); }));
    Scegli("4\r");
    ASSERT_TRUE(programma->Attendi([&] { return programma->Richieste() >= 2; })) << Schermo(modello).toStdString();
    EXPECT_TRUE(Contiene(modello, "Report is: <27> [ ? 6 2 ; 2 2 c")) << Schermo(modello).toStdString();
    EXPECT_EQ(Invarianti(modello), QString());
}

} // namespace
