#include "assistant/register/FileConfigurazione.h"
#include "shell/register/FinestraClaude.h"
#include "fui/kit/KitTestApp.h"
#include "fui/log/FLog.h"
#include "fui/themes/FThemes.h"
#include "support/TestFolder.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

inline void PrintTo(const QString& testo, std::ostream* os)
{
    *os << '"' << testo.toStdString() << '"';
}
inline void PrintTo(const QByteArray& testo, std::ostream* os)
{
    *os << '"' << testo.toStdString() << '"';
}

namespace Nivara {
namespace {

using nlohmann::ordered_json;
using Nivara::Test::ReadAll;
using Nivara::Test::TestFolder;
using Nivara::Test::WriteAll;

const QString Programma = QStringLiteral("/opt/nivara/bin/nivara");
const QDateTime Alle = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));

mode_t Modo(const QString& percorso)
{
    struct stat info {};
    ::stat(QFile::encodeName(percorso).constData(), &info);
    return info.st_mode & 07777;
}

QStringList Nomi(const QString& cartella)
{
    return QDir(cartella).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The home folder is a fresh one for every case.
class FinestraClaudeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Nivara::Test::ResetTheme();
        FUI::FThemes::Standard().Put();
        homePrima_ = qgetenv("HOME");
        qputenv("HOME", casa.Path().toUtf8());
        const std::vector<FUI::FLogEntryPtr> finora = FUI::FLog::Recent();
        inizioLog_ = finora.empty() ? 0 : finora.back()->Number + 1;
    }
    void TearDown() override { qputenv("HOME", homePrima_); }

    bool Registrato(FUI::FLogLevel livello, const QString& testo) const
    {
        for (const FUI::FLogEntryPtr& voce : FUI::FLog::Recent())
            if (voce->Number >= inizioLog_ && voce->Level == livello && voce->Text == testo)
                return true;
        return false;
    }

    TestFolder casa;

private:
    QByteArray homePrima_;
    std::int64_t inizioLog_ = 0;
};

TEST_F(FinestraClaudeTest, NewFilesHoldOnlyTheEntry)
{
    EXPECT_EQ(FinestraClaude::FileClaudeCode(), casa.File(QStringLiteral(".claude.json")));
    EXPECT_EQ(FinestraClaude::FileClaudeDesktop(),
              casa.File(QStringLiteral("Library/Application Support/Claude/claude_desktop_config.json")));

    const QString code = FinestraClaude::FileClaudeCode();
    EXPECT_EQ(FinestraClaude::AggiungiServer(code, true, Programma, Alle),
              QStringLiteral("aggiunta la voce nivara in ") + code);
    EXPECT_EQ(ReadAll(code), "{\n"
                             "  \"mcpServers\": {\n"
                             "    \"nivara\": {\n"
                             "      \"type\": \"stdio\",\n"
                             "      \"command\": \"/opt/nivara/bin/nivara\",\n"
                             "      \"args\": [\n"
                             "        \"--mcp\"\n"
                             "      ],\n"
                             "      \"env\": {}\n"
                             "    }\n"
                             "  }\n"
                             "}");
    EXPECT_EQ(Modo(code), 0600u);

    const QString desktop = FinestraClaude::FileClaudeDesktop();
    EXPECT_EQ(FinestraClaude::AggiungiServer(desktop, false, Programma, Alle),
              QStringLiteral("aggiunta la voce nivara in ") + desktop);
    EXPECT_EQ(ReadAll(desktop), "{\n"
                                "  \"mcpServers\": {\n"
                                "    \"nivara\": {\n"
                                "      \"command\": \"/opt/nivara/bin/nivara\",\n"
                                "      \"args\": [\n"
                                "        \"--mcp\"\n"
                                "      ]\n"
                                "    }\n"
                                "  }\n"
                                "}");
    EXPECT_EQ(Nomi(casa.Path()), QStringList{QStringLiteral(".claude.json")}) << "no copy, no temporary file";
    EXPECT_EQ(Nomi(QFileInfo(desktop).absolutePath()), QStringList{QStringLiteral("claude_desktop_config.json")});
}

// A file of the client with its own settings, other servers, comments and trailing commas: everything else is
// kept in its order, each run leaves a dated copy, and a copy of the same second is never overwritten.
TEST_F(FinestraClaudeTest, ExistingFileKeepsEverythingElse)
{
    const QString file = FinestraClaude::FileClaudeCode();
    const QByteArray originale = "\xEF\xBB\xBF{\n"
                                 "  // settings of the client\n"
                                 "  \"numStartups\": 12,\n"
                                 "  \"theme\": \"dark\", /* chosen once */\n"
                                 "  \"projects\": {\"/home/u/p\": {\"allowedTools\": [\"a\", \"b\",],},},\n"
                                 "  \"mcpServers\": {\n"
                                 "    \"altro\": {\"command\": \"uvx\", \"args\": [\"srv\"], \"env\": {\"K\": \"v\"}},\n"
                                 "  },\n"
                                 "  \"nota\": \"http://x // non un commento, /* neanche */ ,}\",\n"
                                 "  \"citt\xC3\xA0\": 1.5e3,\n"
                                 "}\n";
    WriteAll(file, originale);
    ::chmod(QFile::encodeName(file).constData(), 0640);

    EXPECT_EQ(FinestraClaude::AggiungiServer(file, true, Programma, Alle),
              QStringLiteral("aggiunta la voce nivara in %1 (copia: .claude.json.bak-20240102-030405)").arg(file));
    const QByteArray scritto = ReadAll(file);
    const ordered_json atteso = ordered_json::parse(R"({
        "numStartups": 12, "theme": "dark", "projects": {"/home/u/p": {"allowedTools": ["a", "b"]}},
        "mcpServers": {"altro": {"command": "uvx", "args": ["srv"], "env": {"K": "v"}},
                       "nivara": {"type": "stdio", "command": "/opt/nivara/bin/nivara", "args": ["--mcp"], "env": {}}},
        "nota": "http://x // non un commento, /* neanche */ ,}", "citt\u00e0": 1500.0})");
    EXPECT_EQ(ordered_json::parse(scritto.toStdString()), atteso);
    EXPECT_EQ(ordered_json::parse(scritto.toStdString()).dump(), atteso.dump()) << "same order";
    EXPECT_FALSE(scritto.contains("settings of the client"));
    EXPECT_FALSE(scritto.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(ReadAll(casa.File(QStringLiteral(".claude.json.bak-20240102-030405"))), originale);
    EXPECT_EQ(Modo(file), 0640u);
    EXPECT_EQ(Modo(casa.File(QStringLiteral(".claude.json.bak-20240102-030405"))), 0640u);

    const QDateTime dopo = Alle.addSecs(1);
    EXPECT_EQ(FinestraClaude::AggiungiServer(file, true, QStringLiteral("/usr/bin/nivara"), dopo),
              QStringLiteral("aggiornata la voce nivara in %1 (copia: .claude.json.bak-20240102-030406)").arg(file));
    const ordered_json seconda = ordered_json::parse(ReadAll(file).toStdString());
    EXPECT_EQ(seconda["mcpServers"].begin().key(), "altro") << "the entry keeps its place";
    EXPECT_EQ(seconda["mcpServers"]["nivara"]["command"], "/usr/bin/nivara");
    EXPECT_EQ(ReadAll(casa.File(QStringLiteral(".claude.json.bak-20240102-030406"))), scritto);

    // The same second again: its copy exists, so nothing is written.
    const QByteArray prima = ReadAll(file);
    try {
        FinestraClaude::AggiungiServer(file, true, Programma, dopo);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& guasto) {
        EXPECT_EQ(QString::fromUtf8(guasto.what()),
                  casa.File(QStringLiteral(".claude.json.bak-20240102-030406: esiste gia'")));
    }
    EXPECT_EQ(ReadAll(file), prima);
    EXPECT_EQ(ReadAll(casa.File(QStringLiteral(".claude.json.bak-20240102-030406"))), scritto);
    EXPECT_EQ(Nomi(casa.Path()).size(), 3) << Nomi(casa.Path()).join(u' ').toStdString();
}

TEST_F(FinestraClaudeTest, FileThatIsNotAnObjectIsLeftAlone)
{
    const struct {
        const char* nome;
        QByteArray contenuto;
        QString errore; // the whole reason, or its beginning when it ends with "*"
    } casi[] = {
        {"array", "[1, 2]", QStringLiteral("il file non contiene un oggetto JSON")},
        {"number", "42\n", QStringLiteral("il file non contiene un oggetto JSON")},
        {"string", "\"testo\"", QStringLiteral("il file non contiene un oggetto JSON")},
        {"missing value", "{\"a\": }", QStringLiteral("[json.exception.parse_error.101] parse error at line 1*")},
        {"comment never closed", "{\"a\": 1 /* ...", QStringLiteral("[json.exception.parse_error.101]*")},
        {"bad UTF-8", "{\"a\": \"\xC3\"}", QStringLiteral("[json.exception.parse_error.101]*")},
        {"two values", "{} {}", QStringLiteral("[json.exception.parse_error.101]*")},
    };
    const QString file = FinestraClaude::FileClaudeCode();
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        WriteAll(file, caso.contenuto);
        try {
            FinestraClaude::AggiungiServer(file, true, Programma, Alle);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& guasto) {
            const QString motivo = QString::fromUtf8(guasto.what());
            if (caso.errore.endsWith(u'*'))
                EXPECT_TRUE(motivo.startsWith(caso.errore.chopped(1))) << motivo.toStdString();
            else
                EXPECT_EQ(motivo, caso.errore);
        }
        EXPECT_EQ(ReadAll(file), caso.contenuto);
        EXPECT_EQ(Nomi(casa.Path()), QStringList{QStringLiteral(".claude.json")});
    }
}

TEST_F(FinestraClaudeTest, ServersThatAreNotAnObjectAreReplacedInPlace)
{
    const QString file = FinestraClaude::FileClaudeDesktop();
    QDir().mkpath(QFileInfo(file).absolutePath());
    int secondi = 0;
    for (const QByteArray& valore : {QByteArray("[1]"), QByteArray("null"), QByteArray("\"x\"")}) {
        WriteAll(file, "{\"primo\": true, \"mcpServers\": " + valore + ", \"ultimo\": false}");
        EXPECT_TRUE(FinestraClaude::AggiungiServer(file, false, Programma, Alle.addSecs(++secondi))
                        .startsWith(QStringLiteral("aggiunta ")));
        EXPECT_EQ(ordered_json::parse(ReadAll(file).toStdString()).dump(),
                  R"({"primo":true,"mcpServers":{"nivara":{"command":"/opt/nivara/bin/nivara","args":["--mcp"]}},)"
                  R"("ultimo":false})");
    }
}

// A link is followed: the file it leads to is replaced and copied next to itself, the link stays a link. A
// temporary name someone left behind (even a link) goes as a name only.
TEST_F(FinestraClaudeTest, LinksAreFollowedAndLeftInPlace)
{
    QDir(casa.Path()).mkdir(QStringLiteral("dotfiles"));
    const QString vero = casa.File(QStringLiteral("dotfiles/claude.json"));
    WriteAll(vero, "{\"a\": 1}");
    const QString file = FinestraClaude::FileClaudeCode();
    ASSERT_EQ(::symlink("dotfiles/claude.json", QFile::encodeName(file).constData()), 0);
    const QString importante = casa.File(QStringLiteral("importante"));
    WriteAll(importante, "da non toccare");
    ASSERT_EQ(::symlink(QFile::encodeName(importante).constData(),
                        QFile::encodeName(vero + QStringLiteral(".tmp")).constData()),
              0);

    EXPECT_EQ(FinestraClaude::AggiungiServer(file, true, Programma, Alle),
              QStringLiteral("aggiunta la voce nivara in %1 (copia: claude.json.bak-20240102-030405)").arg(file));
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_EQ(ordered_json::parse(ReadAll(vero).toStdString())["mcpServers"]["nivara"]["type"], "stdio");
    EXPECT_EQ(ReadAll(casa.File(QStringLiteral("dotfiles/claude.json.bak-20240102-030405"))), "{\"a\": 1}");
    EXPECT_EQ(ReadAll(importante), "da non toccare");
    EXPECT_FALSE(QFileInfo(vero + QStringLiteral(".tmp")).exists() ||
                 QFileInfo(vero + QStringLiteral(".tmp")).isSymLink());
}

TEST_F(FinestraClaudeTest, FolderThatCannotBeMadeIsTheReason)
{
    WriteAll(casa.File(QStringLiteral("Library")), "un file, non una cartella");
    try {
        FinestraClaude::AggiungiServer(FinestraClaude::FileClaudeDesktop(), false, Programma, Alle);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& guasto) {
        EXPECT_TRUE(QString::fromUtf8(guasto.what())
                        .startsWith(QStringLiteral("cartella «%1» non creata: ")
                                        .arg(QFileInfo(FinestraClaude::FileClaudeDesktop()).absolutePath())))
            << guasto.what();
    }
    EXPECT_EQ(ReadAll(casa.File(QStringLiteral("Library"))), "un file, non una cartella");
}

// A Windows path: doubled in the snippet (a JSON string), single in the file once read.
TEST_F(FinestraClaudeTest, BackslashesInThePath)
{
    const QString windows = QStringLiteral("C:\\Program Files\\NIVARA\\nivara.exe");
    EXPECT_EQ(FinestraClaude::Frammento(windows),
              QStringLiteral("\"nivara\": { \"command\": \"C:\\\\Program Files\\\\NIVARA\\\\nivara.exe\", "
                             "\"args\": [\"--mcp\"] }"));
    EXPECT_EQ(FinestraClaude::RigaComando(windows),
              QStringLiteral("claude mcp add nivara -- \"C:\\Program Files\\NIVARA\\nivara.exe\" --mcp"));
    EXPECT_EQ(FinestraClaude::Frammento(QStringLiteral("/usr/bin/nivara")),
              QStringLiteral("\"nivara\": { \"command\": \"/usr/bin/nivara\", \"args\": [\"--mcp\"] }"));

    const QString file = FinestraClaude::FileClaudeCode();
    FinestraClaude::AggiungiServer(file, true, windows, Alle);
    EXPECT_EQ(QString::fromStdString(
                  ordered_json::parse(ReadAll(file).toStdString())["mcpServers"]["nivara"]["command"].get<std::string>()),
              windows);
}

TEST_F(FinestraClaudeTest, Window)
{
    for (const bool desktop : {true, false}) {
        SCOPED_TRACE(desktop ? "with the Claude Desktop card" : "without");
        FinestraClaude finestra(nullptr, desktop);
        EXPECT_EQ(finestra.windowTitle(), QStringLiteral("Collegare Claude - NIVARA"));
        EXPECT_EQ(finestra.width(), 720);
        const QString eseguibile = FinestraClaude::Eseguibile();
        EXPECT_EQ(eseguibile, QCoreApplication::applicationFilePath());
        EXPECT_EQ(finestra.findChild<QPlainTextEdit*>(QStringLiteral("comando"))->toPlainText(),
                  FinestraClaude::RigaComando(eseguibile));
        EXPECT_EQ(finestra.findChild<QPlainTextEdit*>(QStringLiteral("frammentoCode"))->toPlainText(),
                  FinestraClaude::Frammento(eseguibile));
        EXPECT_EQ(finestra.findChild<QPlainTextEdit*>(QStringLiteral("frammentoDesktop")) != nullptr, desktop);
        EXPECT_EQ(finestra.findChild<QPushButton*>(QStringLiteral("aggiungiDesktop")) != nullptr, desktop);
        QStringList testi;
        for (const QLabel* etichetta : finestra.findChildren<QLabel*>())
            testi << etichetta->text();
        EXPECT_TRUE(testi.contains(QStringLiteral("Senza il comando claude: la voce va in «mcpServers» del file ") +
                                   FinestraClaude::FileClaudeCode() +
                                   QStringLiteral(". Vale nelle sessioni aperte dopo.")));
        EXPECT_TRUE(testi.contains(QStringLiteral("Il percorso e' quello di questo NIVARA: ") + eseguibile +
                                   QStringLiteral(". Se lo sposti o lo installi altrove, aggiungilo di nuovo.")));
        EXPECT_TRUE(finestra.Stato()->text().isEmpty());
    }

    FinestraClaude finestra(nullptr, true);
    finestra.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
    const QString file = FinestraClaude::FileClaudeCode();

    QTest::mouseClick(finestra.findChild<QPushButton*>(QStringLiteral("aggiungiCode")), Qt::LeftButton);
    const QString esito = QStringLiteral("aggiunta la voce nivara in ") + file;
    EXPECT_EQ(finestra.Stato()->text(), esito);
    EXPECT_TRUE(Registrato(FUI::FLogLevel::Info, QStringLiteral("MCP: ") + esito));
    EXPECT_EQ(ordered_json::parse(ReadAll(file).toStdString())["mcpServers"]["nivara"]["command"],
              FinestraClaude::Eseguibile().toStdString());

    WriteAll(file, "[]");
    QTest::mouseClick(finestra.findChild<QPushButton*>(QStringLiteral("aggiungiCode")), Qt::LeftButton);
    EXPECT_EQ(finestra.Stato()->text(), QStringLiteral("non riuscito: il file non contiene un oggetto JSON"));
    EXPECT_TRUE(Registrato(FUI::FLogLevel::Error, QStringLiteral("MCP: aggiunta a ") + file +
                                                      QStringLiteral(" non riuscita: il file non contiene un "
                                                                     "oggetto JSON")));
    EXPECT_EQ(ReadAll(file), "[]");

    QTest::mouseClick(finestra.findChild<QPushButton*>(QStringLiteral("aggiungiDesktop")), Qt::LeftButton);
    EXPECT_EQ(finestra.Stato()->text(),
              QStringLiteral("aggiunta la voce nivara in ") + FinestraClaude::FileClaudeDesktop());

    QTest::mouseClick(finestra.findChild<QPushButton*>(QStringLiteral("copia")), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), FinestraClaude::RigaComando(FinestraClaude::Eseguibile()));
    EXPECT_EQ(finestra.Stato()->text(), QStringLiteral("comando negli appunti"));

    QTest::mouseClick(finestra.findChild<QPushButton*>(QStringLiteral("chiudi")), Qt::LeftButton);
    EXPECT_FALSE(finestra.isVisible());
}

} // namespace
} // namespace Nivara
