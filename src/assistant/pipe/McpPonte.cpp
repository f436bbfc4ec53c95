#include "assistant/pipe/McpPonte.h"

#include "assistant/pipe/RighePipe.h"
#include "fonda/os/FPresaLocale.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

namespace Nivara {

namespace {

constexpr qsizetype Blocco = 65536;
// The standard streams by their numbers, the same everywhere.
constexpr int IngressoStandard = 0;
constexpr int UscitaStandard = 1;

void Scrivi(FILE* flusso, const QString& testo)
{
    const QByteArray byte = testo.toUtf8() + '\n';
    std::fwrite(byte.constData(), 1, static_cast<std::size_t>(byte.size()), flusso);
    std::fflush(flusso);
}

// Starts the program as a window of its own: no shell, no arguments, and none of this process's standard
// streams (standard output is the assistant's channel, and a window holding it would keep it open).
bool AvviaFinestra(const QString& programma, QString* errore)
{
    if (programma.isEmpty()) {
        *errore = QStringLiteral("percorso del programma sconosciuto");
        return false;
    }
    QProcess processo;
    processo.setProgram(programma);
    processo.setArguments({});
    processo.setStandardInputFile(QProcess::nullDevice());
    processo.setStandardOutputFile(QProcess::nullDevice());
    processo.setStandardErrorFile(QProcess::nullDevice());
    if (processo.startDetached())
        return true;
    *errore = processo.errorString();
    return false;
}

} // namespace

QString McpPonte::NomePipe()
{
    const QString scelto = qEnvironmentVariable("NIVARA_PIPE");
    return PipeLocale::NomeSicuro(scelto.isEmpty() ? PipeLocale::NomeUtente() : scelto);
}

QString McpPonte::Eseguibile()
{
#if defined(__linux__)
    QString percorso = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    // A program replaced while it runs: its new file is the one to start.
    const QString cancellato = QStringLiteral(" (deleted)");
    if (percorso.endsWith(cancellato) && QFile::exists(percorso.chopped(cancellato.size())))
        percorso.chop(cancellato.size());
    if (!percorso.isEmpty())
        return percorso;
#endif
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return {};
}

std::optional<PipeAperta> McpPonte::Prova(int timeoutMs, std::optional<FONDA::FIdUtente> uidFinestra,
                                          QString* motivo)
{
    const FONDA::FIdUtente atteso = uidFinestra.value_or(FONDA::FIdentita::IdUtente());
    const QDeadlineTimer scadenza(std::max(0, timeoutMs));
    // A window just started needs a moment before its pipe is there: wait for it within the limit.
    for (;;) {
        QString perche;
        const QString percorso = PipeLocale::Percorso(NomePipe(), false, &perche);
        if (!percorso.isEmpty()) {
            QLocalSocket presa;
            presa.connectToServer(percorso);
            if (presa.waitForConnected(static_cast<int>(std::max<qint64>(0, scadenza.remainingTime())))) {
                // Ours from here on: plain blocking reads and writes from two threads.
                PipeAperta pipe(FONDA::FPresaLocale::Prendi(presa.socketDescriptor()));
                presa.abort();
                if (pipe.Valido()) {
                    // Nothing is sent before the other end is known to be this user's window.
                    const QString estraneo = PipeLocale::VerificaPari(pipe.Get(), atteso);
                    if (estraneo.isEmpty())
                        return pipe;
                    if (motivo)
                        *motivo = estraneo + QStringLiteral(": ") + percorso;
                    return std::nullopt;
                }
            }
        } else if (motivo && !perche.isEmpty()) {
            *motivo = perche;
        }
        if (scadenza.hasExpired())
            return std::nullopt;
        QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(scadenza.remainingTime(), 1, 20)));
    }
}

std::optional<PipeAperta> McpPonte::Collega()
{
    return Collega(Opzioni{});
}

std::optional<PipeAperta> McpPonte::Collega(const Opzioni& opzioni)
{
    // A reason other than "no window yet" (a folder that is not private, a pipe of another user) is told.
    QString motivo;
    if (std::optional<PipeAperta> pipe = Prova(opzioni.attesaMs, opzioni.uidFinestra, &motivo))
        return pipe;
    if (!motivo.isEmpty())
        Scrivi(stderr, QStringLiteral("NIVARA: ") + motivo);

    QString errore;
    if (!AvviaFinestra(opzioni.programma.isEmpty() ? Eseguibile() : opzioni.programma, &errore)) {
        Scrivi(stderr, QStringLiteral("NIVARA non parte: ") + errore);
        return std::nullopt;
    }
    QString ultimo;
    for (int tentativo = 0; tentativo < opzioni.tentativi; ++tentativo) {
        ultimo.clear();
        if (std::optional<PipeAperta> pipe = Prova(opzioni.attesaMs, opzioni.uidFinestra, &ultimo))
            return pipe;
    }
    if (!ultimo.isEmpty() && ultimo != motivo)
        Scrivi(stderr, QStringLiteral("NIVARA: ") + ultimo);
    return std::nullopt;
}

int McpPonte::Esegui()
{
    return Esegui(Opzioni{});
}

int McpPonte::Esegui(const Opzioni& opzioni)
{
    // A reader that went away shows up as a failed write, not as a signal that kills the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::optional<PipeAperta> pipe = Collega(opzioni);
    if (!pipe) {
        Scrivi(stderr, QStringLiteral("NIVARA: la finestra non risponde sulla pipe ") + NomePipe());
        return 1;
    }
    const int fd = pipe->Get();
    std::atomic<bool> finendo{false};

    // Pipe → standard output. When the window ends the pipe, the whole process ends with it.
    std::thread lettore([fd, &finendo] {
        RighePipe righe;
        QByteArray spazio(Blocco, Qt::Uninitialized);
        for (;;) {
            const qsizetype letti = FONDA::FPresaLocale::Leggi(fd, spazio.data(), spazio.size());
            if (letti <= 0)
                break;
            const QByteArray uscita = righe.Normalizza(spazio.constData(), letti);
            if (!PipeLocale::ScriviTutto(UscitaStandard, uscita.constData(), uscita.size()))
                break;
        }
        if (finendo.load(std::memory_order_acquire))
            return;
        const QByteArray resto = righe.FineNormalizza();
        PipeLocale::ScriviTutto(UscitaStandard, resto.constData(), resto.size());
        std::_Exit(0);
    });

    // Standard input → pipe, until standard input ends.
    RighePipe righe;
    QByteArray spazio(Blocco, Qt::Uninitialized);
    bool inviato = true;
    for (;;) {
        const qsizetype letti = FONDA::FPresaLocale::Leggi(IngressoStandard, spazio.data(), spazio.size());
        if (letti <= 0)
            break;
        const QByteArray uscita = righe.Normalizza(spazio.constData(), letti);
        if (!PipeLocale::ScriviTutto(fd, uscita.constData(), uscita.size())) {
            inviato = false;
            break;
        }
    }
    if (inviato) {
        const QByteArray resto = righe.FineNormalizza();
        PipeLocale::ScriviTutto(fd, resto.constData(), resto.size());
    }
    finendo.store(true, std::memory_order_release);
    FONDA::FPresaLocale::Interrompi(fd);
    lettore.join();
    pipe->Chiudi();
    return 0;
}

} // namespace Nivara
