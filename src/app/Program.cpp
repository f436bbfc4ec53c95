#include "app/Program.h"

#include "app/App.h"
#include "assistant/pipe/McpPonte.h"
#include "fonda/version/FVersioneProgramma.h"
#include "fui/log/FLog.h"
#include "updates/flow/AggiornamentiConsole.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

namespace Nivara {

namespace {

bool Contiene(int argc, char** argv, const char* parola)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], parola) == 0)
            return true;
    return false;
}

// The toolkit's own options: recognised so that they reach Qt untouched, with one dash or two.
// The shown ones are listed by --help; the others are accepted all the same.
struct OpzioneQt {
    const char* nome;
    const char* valore; // nullptr: a switch without a value
    const char* aiuto;  // nullptr: not listed in the help
};
constexpr OpzioneQt kOpzioniQt[] = {
    {"platform", "nome", "la piattaforma grafica (xcb, wayland, offscreen)"},
    {"display", "schermo", "lo schermo X11"},
    {"style", "stile", "lo stile dei controlli"},
    {"stylesheet", "file", "un foglio di stile Qt"},
    {"reverse", nullptr, "disposizione da destra a sinistra"},
    {"qwindowgeometry", "geometria", "posizione e misure della finestra (LxA+X+Y)"},
    {"qwindowtitle", "titolo", "il titolo della finestra"},
    {"platformpluginpath", "cartella", nullptr},
    {"platformtheme", "tema", nullptr},
    {"plugin", "plugin", nullptr},
    {"qwindowicon", "file", nullptr},
    {"session", "sessione", nullptr},
    {"widgetcount", nullptr, nullptr},
    {"geometry", "geometria", nullptr},
    {"title", "titolo", nullptr},
    {"name", "nome", nullptr},
    {"visual", "visuale", nullptr},
    {"ncols", "colori", nullptr},
    {"cmap", nullptr, nullptr},
    {"fn", "carattere", nullptr},
    {"font", "carattere", nullptr},
    {"bg", "colore", nullptr},
    {"background", "colore", nullptr},
    {"fg", "colore", nullptr},
    {"foreground", "colore", nullptr},
    {"btn", "colore", nullptr},
    {"button", "colore", nullptr},
    {"im", "server", nullptr},
    {"inputstyle", "stile", nullptr},
    {"nograb", nullptr, nullptr},
    {"dograb", nullptr, nullptr},
    {"sync", nullptr, nullptr},
    {"qmljsdebugger", "porta", nullptr},
};

// The program's own options, as the help lists them.
struct OpzioneNostra {
    QStringList nomi;
    const char* aiuto;
};
const OpzioneNostra kOpzioniNostre[] = {
    {{"mcp"}, "processo ponte per l'assistente AI (MCP su standard input e output)"},
    {{"aggiornamenti"}, "controlla gli aggiornamenti sulla console, senza finestra"},
    {{"scarica"}, "con --aggiornamenti: scarica anche l'aggiornamento trovato"},
    {{"h", "help"}, "questo aiuto"},
    {{"v", "version"}, "la versione del programma e di Qt"},
};

void Scrivi(std::FILE* uscita, const QString& testo)
{
    const QByteArray byte = testo.toUtf8();
    std::fwrite(byte.constData(), 1, static_cast<size_t>(byte.size()), uscita);
    std::fflush(uscita);
}

QString Riga(const QString& sinistra, const char* aiuto)
{
    return "  " + sinistra.leftJustified(30) + " " + QString::fromUtf8(aiuto) + "\n";
}

QString Aiuto()
{
    QString testo = QStringLiteral("Uso: nivara [opzioni]\n"
                                   "NIVARA %1: terminale per porte seriali, TCP, Telnet e SSH.\n\nOpzioni:\n")
                        .arg(QString::fromLatin1(FONDA::FVersioneProgramma));
    for (const OpzioneNostra& o : kOpzioniNostre) {
        QStringList nomi;
        for (const QString& n : o.nomi)
            nomi << (n.size() == 1 ? "-" : "--") + n;
        testo += Riga(nomi.join(QStringLiteral(", ")), o.aiuto);
    }
    testo += QStringLiteral("\nOpzioni di Qt (anche con un trattino solo):\n");
    for (const OpzioneQt& o : kOpzioniQt)
        if (o.aiuto)
            testo += Riga(QStringLiteral("--%1%2").arg(QString::fromLatin1(o.nome),
                                                       o.valore ? QStringLiteral(" <%1>").arg(o.valore) : QString()),
                          o.aiuto);
    testo += QStringLiteral("\nVariabili d'ambiente: NIVARA_CARTELLA (la cartella delle impostazioni), NIVARA_PIPE,\n"
                            "NIVARA_AGGIORNAMENTI, XDG_RUNTIME_DIR. Vedi nivara(1).\n");
    return testo;
}

QString Versione()
{
    QString testo = QStringLiteral("NIVARA %1\nQt %2").arg(QString::fromLatin1(FONDA::FVersioneProgramma),
                                                          QStringLiteral(QT_VERSION_STR));
    if (std::strcmp(qVersion(), QT_VERSION_STR) != 0)
        testo += QStringLiteral(" (in uso %1)").arg(QString::fromLatin1(qVersion()));
    return testo + "\n";
}

// How the user wrote the option called nome ("-x", "--x", "--x=valore"), for the error message.
QString ComeScritta(const QStringList& args, const QString& nome)
{
    for (const QString& a : args) {
        QString n = a;
        while (n.startsWith(u'-'))
            n.remove(0, 1);
        if (n.section(u'=', 0, 0) == nome)
            return a.section(u'=', 0, 0);
    }
    return "--" + nome;
}

// Reads the command line before any window exists. An answer for the console (help, version, a bad
// option) is printed here and its exit code returned; nothing means "go on with the run mode".
std::optional<int> RigaComando(int argc, char** argv, bool& aggiornamenti, bool& scarica)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    // "-platform" is one option, as Qt reads it, not -p -l -a ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OpzioneNostra& o : kOpzioniNostre)
        parser.addOption(QCommandLineOption(o.nomi));
    for (const OpzioneQt& o : kOpzioniQt)
        parser.addOption(o.valore ? QCommandLineOption(QString::fromLatin1(o.nome), QString(), QString::fromUtf8(o.valore))
                                  : QCommandLineOption(QString::fromLatin1(o.nome)));

    if (!parser.parse(args)) {
        const QStringList sconosciute = parser.unknownOptionNames();
        if (!sconosciute.isEmpty())
            Scrivi(stderr, QStringLiteral("nivara: opzione sconosciuta \u00ab%1\u00bb\n")
                               .arg(ComeScritta(args.mid(1), sconosciute.first())));
        else // the only other failure: a value option last, without its value
            Scrivi(stderr, QStringLiteral("nivara: all'opzione \u00ab%1\u00bb manca il valore\n").arg(args.last()));
        Scrivi(stderr, QStringLiteral("L'elenco delle opzioni: nivara --help\n"));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        Scrivi(stdout, Aiuto());
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        Scrivi(stdout, Versione());
        return 0;
    }
    aggiornamenti = parser.isSet(QStringLiteral("aggiornamenti"));
    scarica = parser.isSet(QStringLiteral("scarica"));
    return std::nullopt;
}

} // namespace

int Program::ControllaAggiornamenti(bool scarica)
{
    return AggiornamentiConsole::Esegui(scarica);
}

int Program::Main(int argc, char** argv)
{
    // The bridge wins over every other argument, a stray one included; it opens no settings, log or window.
    if (Contiene(argc, argv, "--mcp"))
        return Nivara::McpPonte::Esegui();
    bool aggiornamenti = false;
    bool scarica = false;
    if (const std::optional<int> risposta = RigaComando(argc, argv, aggiornamenti, scarica))
        return *risposta;
    if (aggiornamenti)
        return ControllaAggiornamenti(scarica);

    // The desktop entry's name: docks group the window under it, and Wayland finds its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(NIVARA_ID_APP));
    int codice = 0;
    {
        App app;
        try {
            app.Prepara();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "NIVARA: avvio non riuscito: %s\n", e.what());
            FUI::FLog::Stop();
            return 1;
        }
        codice = app.Esegui(argc, argv);
    }
    FUI::FLog::Stop();
    return codice;
}

} // namespace Nivara
