#include "assistant/pipe/McpPonte.h"
#include "assistant/pipe/PipeLocale.h"
#include "assistant/pipe/PipeProva.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Nivara {
namespace {

using Nivara::Test::TestFolder;

// Serves as both user and group id of the child process below, and appears as the uid in the
// expected message.
constexpr uid_t Nessuno = 65534;

// Puts an environment variable back as it was.
class Ambiente {
public:
    // No value removes the variable, while an empty QByteArray sets it to an empty string; the
    // cases below need both.
    Ambiente(const char* nome, const std::optional<QByteArray>& valore) : nome_(nome)
    {
        // qgetenv gives an empty result for an unset variable too, so only this test lets the
        // destructor tell "unset" from "set but empty".
        if (qEnvironmentVariableIsSet(nome))
            prima_ = qgetenv(nome);
        if (valore)
            qputenv(nome, *valore);
        else
            qunsetenv(nome);
    }
    ~Ambiente()
    {
        if (prima_)
            qputenv(nome_, *prima_);
        else
            qunsetenv(nome_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* nome_;
    std::optional<QByteArray> prima_;
};

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// and keeps the permission, setuid, setgid and sticky bits.
mode_t Modo(const QString& percorso)
{
    struct stat info {};
    ::lstat(QFile::encodeName(percorso).constData(), &info);
    return info.st_mode & 07777;
}

TEST(PipeLocaleTest, NamesStayInsideTheFolder)
{
    // Dots are replaced only in the leading run: ".." becomes "__", while "a..b" stays.
    // Replacement goes by character, not by byte: the two UTF-8 bytes at the end of "citt\xC3\xA0"
    // give one underscore.
    const struct {
        const char* nome;
        const char* sicuro;
    } casi[] = {
        {"NIVARA_MCP_mario", "NIVARA_MCP_mario"},
        {"prova-1.sock", "prova-1.sock"},
        {"a/b", "a_b"},
        {"../x", "___x"},
        {"..", "__"},
        {".", "_"},
        {".nascosta", "_nascosta"},
        {"a..b", "a..b"},
        {"/etc/passwd", "_etc_passwd"},
        {"con spazi\te\ncapo", "con_spazi_e_capo"},
        {"utente@dominio", "utente_dominio"},
        {"citt\xC3\xA0", "citt_"},
    };
    TestFolder cartella;
    Ambiente runtime("XDG_RUNTIME_DIR", cartella.Path().toUtf8());
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        const QString nome = QString::fromUtf8(caso.nome);
        EXPECT_EQ(PipeLocale::NomeSicuro(nome), QString::fromUtf8(caso.sicuro));
        QString errore;
        // Percorso gets the raw name, so the checks below show that it does the cleaning itself
        // and that "../x" cannot leave the folder.
        const QString percorso = PipeLocale::Percorso(nome, false, &errore);
        EXPECT_EQ(QFileInfo(percorso).absolutePath(), cartella.Path());
        EXPECT_EQ(QFileInfo(percorso).fileName(), QString::fromUtf8(caso.sicuro));
    }
}

TEST(PipeLocaleTest, PipeNameFromTheEnvironment)
{
    EXPECT_TRUE(PipeLocale::NomeUtente().startsWith(QStringLiteral("NIVARA_MCP_")));
    // The prefix has 11 characters, so something must follow it.
    EXPECT_GT(PipeLocale::NomeUtente().size(), 11);
    {
        Ambiente pipe("NIVARA_PIPE", std::nullopt);
        EXPECT_EQ(McpPonte::NomePipe(), PipeLocale::NomeSicuro(PipeLocale::NomeUtente()));
    }
    {
        // Set but empty counts the same as unset.
        Ambiente pipe("NIVARA_PIPE", QByteArray());
        EXPECT_EQ(McpPonte::NomePipe(), PipeLocale::NomeSicuro(PipeLocale::NomeUtente()));
    }
    {
        Ambiente pipe("NIVARA_PIPE", "banco-2");
        EXPECT_EQ(McpPonte::NomePipe(), QStringLiteral("banco-2"));
    }
    {
        // A name from the environment is cleaned too: the leading ".." gives "__", each slash "_",
        // and the inner ".." stays.
        Ambiente pipe("NIVARA_PIPE", "../../tmp/altrove");
        EXPECT_EQ(McpPonte::NomePipe(), QStringLiteral("___.._tmp_altrove"));
    }
}

TEST(PipeLocaleTest, FolderChecks)
{
    TestFolder base;
    const uid_t io = ::geteuid();
    // The mode given to mkdir is cut by the umask; the chmod afterwards sets exactly the bits the
    // case asks for.
    const auto cartella = [&](const char* nome, mode_t modo) {
        const QString percorso = base.File(QString::fromUtf8(nome));
        ::mkdir(QFile::encodeName(percorso).constData(), 0700);
        ::chmod(QFile::encodeName(percorso).constData(), modo);
        return percorso;
    };
    const QString buona = cartella("buona", 0700);
    const QString gruppo = cartella("gruppo", 0750);
    // A single execute bit for others is enough to be refused.
    const QString altri = cartella("altri", 0701);
    // Points to the folder that is accepted under its own path, so the refusal can only come from
    // the link itself.
    const QString collegamento = base.File(QStringLiteral("collegamento"));
    ASSERT_EQ(::symlink(QFile::encodeName(buona).constData(), QFile::encodeName(collegamento).constData()), 0);
    const QString file = base.File(QStringLiteral("file"));
    Nivara::Test::WriteAll(file, "x");

    const struct {
        QString percorso;
        QString errore; // empty: accepted
    } casi[] = {
        {buona, {}},
        {gruppo, QStringLiteral("la cartella «%1» e' aperta ad altri utenti (permessi 0750)").arg(gruppo)},
        {altri, QStringLiteral("la cartella «%1» e' aperta ad altri utenti (permessi 0701)").arg(altri)},
        {collegamento, QStringLiteral("la cartella «%1» e' un collegamento simbolico").arg(collegamento)},
        {file, QStringLiteral("«%1» non e' una cartella").arg(file)},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.percorso.toStdString());
        EXPECT_EQ(PipeLocale::VerificaCartella(caso.percorso, io), caso.errore);
    }
    EXPECT_TRUE(PipeLocale::VerificaCartella(base.File(QStringLiteral("manca")), io)
                    .startsWith(QStringLiteral("cartella «")));
    // Asking for a different owner stands for a foreign folder without needing a second user; the
    // message names the real owner, not the expected one.
    EXPECT_EQ(PipeLocale::VerificaCartella(buona, io + 1),
              QStringLiteral("la cartella «%1» appartiene a un altro utente (uid %2)").arg(buona).arg(io));
}

// Without a usable XDG_RUNTIME_DIR the folder is one of ours in the temporary folder, made 0700; one that
// someone else prepared (open, or a link) is refused and left as it is.
TEST(PipeLocaleTest, FallbackFolder)
{
    TestFolder temp;
    Ambiente tmpdir("TMPDIR", temp.Path().toUtf8());
    const QString nostra = temp.Path() + QStringLiteral("/nivara-") + QString::number(::geteuid());
    TestFolder aperta;
    ::chmod(QFile::encodeName(aperta.Path()).constData(), 0755);

    for (const std::optional<QByteArray>& runtime :
         {std::optional<QByteArray>(), std::optional<QByteArray>(QByteArray()),
          std::optional<QByteArray>("relativa"), std::optional<QByteArray>(aperta.Path().toUtf8())}) {
        SCOPED_TRACE(runtime ? runtime->toStdString() : "unset");
        QDir(nostra).removeRecursively();
        Ambiente xdg("XDG_RUNTIME_DIR", runtime);
        QString errore;
        EXPECT_TRUE(PipeLocale::Cartella(false, &errore).isEmpty());
        EXPECT_TRUE(errore.isEmpty()) << errore.toStdString(); // not made yet: no window, not a fault
        EXPECT_EQ(PipeLocale::Cartella(true, &errore), nostra);
        EXPECT_EQ(Modo(nostra), 0700u);
        EXPECT_EQ(PipeLocale::Cartella(false, &errore), nostra);
    }

    // Someone else's entry at the expected name (here an open folder, a link, a file: another user's folder
    // is the same case, tested with a real one in tests/app) is left as it is, and the pipe moves to the
    // next private name of the series, found again by the bridge's walk.
    Ambiente xdg("XDG_RUNTIME_DIR", std::nullopt);
    const QString riserva = nostra + QStringLiteral("-2");
    TestFolder altrove;
    const std::vector<std::function<void()>> piantati{
        [&] { ::chmod(QFile::encodeName(nostra).constData(), 0777); },
        [&] {
            QDir(nostra).removeRecursively();
            ASSERT_EQ(::symlink(QFile::encodeName(altrove.Path()).constData(), QFile::encodeName(nostra).constData()), 0);
        },
        [&] {
            QFile::remove(nostra);
            QFile file(nostra);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        },
    };
    for (std::size_t i = 0; i < piantati.size(); ++i) {
        SCOPED_TRACE(i);
        QDir(riserva).removeRecursively();
        piantati[i]();
        QString errore;
        EXPECT_TRUE(PipeLocale::Cartella(false, &errore).isEmpty());
        EXPECT_TRUE(errore.isEmpty()) << errore.toStdString();
        EXPECT_EQ(PipeLocale::Cartella(true, &errore), riserva) << errore.toStdString();
        EXPECT_EQ(Modo(riserva), 0700u);
        EXPECT_EQ(PipeLocale::Cartella(false, &errore), riserva);
    }
    EXPECT_TRUE(QFileInfo(nostra).isFile());

    // Every name of the series taken: no pipe, and the reason of the first.
    QString errore;
    for (int i = 2; i <= PipeLocale::CartelleRiserva; ++i) {
        const QString nome = nostra + u'-' + QString::number(i);
        QDir(nome).removeRecursively();
        ASSERT_TRUE(QDir().mkdir(nome));
        ::chmod(QFile::encodeName(nome).constData(), 0755);
    }
    EXPECT_TRUE(PipeLocale::Cartella(true, &errore).isEmpty());
    EXPECT_EQ(errore, QStringLiteral("nessuna cartella privata per la pipe (16 provate): «%1» non e' una cartella").arg(nostra));
}

TEST(PipeLocaleTest, PeerUser)
{
    // Both ends are made by this process, so the peer's uid is its own.
    int coppia[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, coppia), 0);
    EXPECT_EQ(PipeLocale::UidPari(coppia[0]), ::geteuid());
    EXPECT_EQ(PipeLocale::VerificaPari(coppia[0], ::geteuid()), QString());
    EXPECT_EQ(PipeLocale::VerificaPari(coppia[0], ::geteuid() + 1),
              QStringLiteral("l'altro capo e' di un altro utente (uid %1)").arg(::geteuid()));
    ::close(coppia[0]);
    ::close(coppia[1]);
    // When the uid cannot be read, VerificaPari must report an error instead of accepting the
    // peer.
    EXPECT_FALSE(PipeLocale::UidPari(-1));
    EXPECT_FALSE(PipeLocale::VerificaPari(-1, ::geteuid()).isEmpty());
}

// A real socket of another user: a child that became "nobody" makes a connected pair and hands one end over.
TEST(PipeLocaleTest, PeerOfAnotherRealUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    int canale[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, canale), 0);
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    // The child leaves through _exit, so it does not run the exit handlers or flush the buffers
    // inherited from the test program.
    if (figlio == 0) {
        int coppia[2];
        // The group changes first, because after setuid the process may no longer change it. The
        // pair is created last, since the kernel records the peer's credentials at that moment.
        if (::setgid(Nessuno) != 0 || ::setuid(Nessuno) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, coppia) != 0)
            ::_exit(1);
        // On a stream socket the descriptor needs at least one byte of ordinary data to travel
        // with.
        char dato = 'x';
        iovec pezzo{&dato, 1};
        // Aligned because it is accessed as a cmsghdr. CMSG_SPACE counts the trailing padding;
        // cmsg_len below takes CMSG_LEN, which does not.
        alignas(cmsghdr) char controllo[CMSG_SPACE(sizeof(int))] = {};
        msghdr messaggio{};
        messaggio.msg_iov = &pezzo;
        messaggio.msg_iovlen = 1;
        messaggio.msg_control = controllo;
        messaggio.msg_controllen = sizeof(controllo);
        cmsghdr* intestazione = CMSG_FIRSTHDR(&messaggio);
        intestazione->cmsg_level = SOL_SOCKET;
        intestazione->cmsg_type = SCM_RIGHTS;
        intestazione->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(intestazione), &coppia[1], sizeof(int));
        ::_exit(::sendmsg(canale[1], &messaggio, 0) == 1 ? 0 : 1);
    }
    char dato = 0;
    iovec pezzo{&dato, 1};
    alignas(cmsghdr) char controllo[CMSG_SPACE(sizeof(int))] = {};
    msghdr messaggio{};
    messaggio.msg_iov = &pezzo;
    messaggio.msg_iovlen = 1;
    messaggio.msg_control = controllo;
    messaggio.msg_controllen = sizeof(controllo);
    ASSERT_EQ(::recvmsg(canale[0], &messaggio, 0), 1);
    int stato = 0;
    ::waitpid(figlio, &stato, 0);
    ASSERT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0);
    int estraneo = -1;
    // The kernel has installed a new descriptor in this process, which must be closed here.
    std::memcpy(&estraneo, CMSG_DATA(CMSG_FIRSTHDR(&messaggio)), sizeof(int));

    // The child has already ended, yet its uid is still the one reported: neither the handover nor
    // the exit changes the recorded credentials.
    EXPECT_EQ(PipeLocale::UidPari(estraneo), Nessuno);
    EXPECT_EQ(PipeLocale::VerificaPari(estraneo, ::geteuid()),
              QStringLiteral("l'altro capo e' di un altro utente (uid %1)").arg(Nessuno));
    ::close(estraneo);
    ::close(canale[0]);
    ::close(canale[1]);
}

} // namespace
} // namespace Nivara
