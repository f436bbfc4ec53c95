// Stands in for the program in the bridge tests. With --mcp it is the bridge (McpPonte::Esegui, exactly as the
// program's entry runs it). Without it, it is a "window": a pipe server with two test tools, which is what the
// bridge starts when no window answers.
//
// Environment: NIVARA_PROVA_PROGRAMMA, NIVARA_PROVA_TENTATIVI, NIVARA_PROVA_ATTESA, NIVARA_PROVA_UID change the
// bridge's options (none set: the plain Esegui()); NIVARA_PROVA_PID names a file the window appends its process
// id to; NIVARA_PROVA_SPENTO makes the window not listen (like "mcp.attivo" false). Its tools: eco, pid, and
// attendi, which ends only when cancelled, and spegni, which switches the pipe off.
#include "assistant/pipe/McpPonte.h"
#include "assistant/pipe/ServerPipeMcp.h"
#include "fonda/mcp/FServerMcp.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unistd.h>

using FONDA::FChiamataMcp;
using FONDA::FRisultatoMcp;
using FONDA::FServerMcp;

namespace {

int Ponte()
{
    Nivara::McpPonte::Opzioni opzioni;
    bool cambiate = false;
    if (qEnvironmentVariableIsSet("NIVARA_PROVA_PROGRAMMA")) {
        opzioni.programma = qEnvironmentVariable("NIVARA_PROVA_PROGRAMMA");
        cambiate = true;
    }
    if (qEnvironmentVariableIsSet("NIVARA_PROVA_TENTATIVI")) {
        opzioni.tentativi = qEnvironmentVariableIntValue("NIVARA_PROVA_TENTATIVI");
        cambiate = true;
    }
    if (qEnvironmentVariableIsSet("NIVARA_PROVA_ATTESA")) {
        opzioni.attesaMs = qEnvironmentVariableIntValue("NIVARA_PROVA_ATTESA");
        cambiate = true;
    }
    if (qEnvironmentVariableIsSet("NIVARA_PROVA_UID")) {
        opzioni.uidFinestra = static_cast<uid_t>(qEnvironmentVariableIntValue("NIVARA_PROVA_UID"));
        cambiate = true;
    }
    return cambiate ? Nivara::McpPonte::Esegui(opzioni) : Nivara::McpPonte::Esegui();
}

int Finestra(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString filePid = qEnvironmentVariable("NIVARA_PROVA_PID");
    if (!filePid.isEmpty()) {
        QFile file(filePid);
        if (file.open(QIODevice::Append))
            file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    }

    FServerMcp server(QStringLiteral("prova-finestra"), QStringLiteral("1.0"));
    server.Aggiungi(QStringLiteral("eco"), QStringLiteral("Rimanda il testo."), QString(),
                    [](const FChiamataMcp& call) {
                        return FRisultatoMcp().AggiungiTesto(QStringLiteral("ok: ") +
                                                             call.Testo(QStringLiteral("testo"), QString()));
                    },
                    true);
    server.Aggiungi(QStringLiteral("pid"), QStringLiteral("Il processo della finestra."), QString(),
                    [](const FChiamataMcp&) {
                        return FRisultatoMcp().AggiungiTesto(QString::number(QCoreApplication::applicationPid()));
                    },
                    true);
    // Waits until the call is cancelled or its client goes (at most the test's guard time).
    server.Aggiungi(QStringLiteral("attendi"), QStringLiteral("Aspetta finche' la chiamata e' annullata."), QString(),
                    [](const FChiamataMcp& call) {
                        std::mutex blocco;
                        std::condition_variable_any mai;
                        std::unique_lock guardia(blocco);
                        mai.wait_for(guardia, call.Fermata(), std::chrono::seconds(20), [] { return false; });
                        return FRisultatoMcp().AggiungiTesto(QStringLiteral("finita"));
                    },
                    true);
    Nivara::ServerPipeMcp pipe(server);
    // Switches the pipe off, as the window's menu item does, once the reply is on its way.
    server.Aggiungi(QStringLiteral("spegni"), QStringLiteral("Spegne la pipe."), QString(),
                    [&app, &pipe](const FChiamataMcp&) {
                        QMetaObject::invokeMethod(&app, [&pipe] { pipe.Ferma(); }, Qt::QueuedConnection);
                        return FRisultatoMcp().AggiungiTesto(QStringLiteral("ok"));
                    },
                    false);
    if (!qEnvironmentVariableIsSet("NIVARA_PROVA_SPENTO"))
        pipe.Avvia();
    // Never outlives the test that made it.
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    const int codice = app.exec();
    pipe.Ferma();
    return codice;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--mcp") == 0)
            return Ponte();
    return Finestra(argc, argv);
}
