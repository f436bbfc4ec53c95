#include "transport/local/TrasportoLocale.h"

#include "fonda/os/FIdentita.h"
#include "fonda/pty/FProcesso.h"
#include "fonda/pty/FPty.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstdlib>

namespace Nivara {

namespace {

// "~" and "~/..." as a shell would read them.
QString Espandi(const QString& percorso)
{
    if (percorso == QLatin1String("~"))
        return QDir::homePath();
    if (percorso.startsWith(QLatin1String("~/")))
        return QDir::homePath() + percorso.mid(1);
    return percorso;
}

} // namespace

TrasportoLocale::TrasportoLocale(const QString& programma, const QString& argomenti, const QString& cartella,
                                 int colonne, int righe)
    : TrasportoFiglio("Locale chiusura", colonne, righe), programma_(programma.trimmed()), argomenti_(argomenti),
      cartella_(cartella.trimmed())
{
}

QString TrasportoLocale::ShellPredefinita()
{
    QString shell = FONDA::FIdentita::ShellDiAccesso();
    if (shell.isEmpty() || !FONDA::FProcesso::Eseguibile(shell)) {
        const char* ambiente = std::getenv("SHELL");
        shell = QString::fromLocal8Bit(ambiente ? ambiente : "");
    }
    if (shell.isEmpty() || !FONDA::FProcesso::Eseguibile(shell))
        shell = QStringLiteral("/bin/sh");
    return shell;
}

QString TrasportoLocale::MotivoFine(int codice)
{
    return QStringLiteral("processo uscito con codice ") + QString::number(codice);
}

QString TrasportoLocale::Nome() const
{
    return QStringLiteral("Locale ") + (programma_.isEmpty() ? QStringLiteral("shell") : programma_);
}

bool TrasportoLocale::Apri()
{
    const QString cartella = cartella_.isEmpty() ? QDir::homePath() : Espandi(cartella_);
    if (!QFileInfo(cartella).isDir())
        return Fallisci(QStringLiteral("cartella non trovata: ") + cartella);
    const QString programma = programma_.isEmpty() ? ShellPredefinita() : Espandi(programma_);
    // Written as a command line would write them, never run through a shell: no character of theirs is
    // anything but part of an argument.
    const QStringList argomenti = QProcess::splitCommand(argomenti_);
    return Avvia(
        programma, argomenti, cartella, [](FONDA::FPty& finito) { return MotivoFine(finito.CodiceUscita()); },
        QStringLiteral("il programma non parte: "), [](FONDA::FPty& pty) {
            pty.SetTipoTerminale(QStringLiteral("xterm-256color"));
            pty.SetVariabile(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
        });
}

} // namespace Nivara
