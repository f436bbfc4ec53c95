#include "assistant/pipe/McpPonte.h"

#include "assistant/pipe/RighePipe.h"
#include "assistant/pipe/ServerPipeMcp.h"
#include "fonda/json/FJsonBuilder.h"
#include "fonda/mcp/FJsonRpc.h"
#include "fonda/mcp/FServerMcp.h"
#include "fonda/os/FPresaLocale.h"
#include "fonda/os/FProcessi.h"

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
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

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

    // A window listens only where a private folder can be had: the bridge makes it by the window's own rule,
    // and starts no window that could not listen.
    QString errore;
    if (PipeLocale::Percorso(NomePipe(), true, &errore).isEmpty()) {
        Scrivi(stderr, QStringLiteral("NIVARA: la pipe non si puo' aprire, nessuna finestra avviata: ") + errore);
        return std::nullopt;
    }
    // Nor a second one after a window it started never answered: reconnecting must not start windows in a loop.
    static std::atomic<bool> finestraMuta{false};
    if (finestraMuta.load(std::memory_order_acquire)) {
        Scrivi(stderr, QStringLiteral("NIVARA: la finestra avviata prima non ha mai risposto sulla pipe: non ne "
                                      "avvio un'altra"));
        return std::nullopt;
    }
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
    finestraMuta.store(true, std::memory_order_release);
    return std::nullopt;
}

int McpPonte::Esegui()
{
    return Esegui(Opzioni{});
}

namespace {

// The id the bridge gives the "initialize" it repeats to a window that replaced a closed one; its answer is
// the bridge's own and never reaches the client.
const QString IdRipresa = QStringLiteral("\"nivara-ponte-ripresa\"");

// The ids of the requests in a line from the client (JSON text, as the window echoes them), and whether it is
// an "initialize".
struct Richieste {
    std::vector<QString> id;
    std::vector<QString> annullate; // ids the client cancelled: the window sends no reply for them
    FONDA::FJsonTool::JnodePtr inizio; // the params of an "initialize"
    FONDA::FJsonRpc::Analisi analisi;
};

Richieste Leggi(const QByteArray& riga)
{
    Richieste richieste;
    richieste.analisi = FONDA::FJsonRpc::Analizza(QString::fromUtf8(riga));
    const auto una = [&](const FONDA::FJsonTool::JnodePtr& nodo) {
        const FONDA::FJsonTool::JnodePtr id = FONDA::FJsonRpc::Membro(nodo, QStringLiteral("id"));
        const FONDA::FJsonTool::JnodePtr metodo = FONDA::FJsonRpc::Membro(nodo, QStringLiteral("method"));
        if (metodo && !id && metodo->value == u"notifications/cancelled") {
            const FONDA::FJsonTool::JnodePtr params = FONDA::FJsonRpc::Membro(nodo, QStringLiteral("params"));
            if (const FONDA::FJsonTool::JnodePtr annullata = FONDA::FServerMcp::Figlio(params, QStringLiteral("requestId")))
                richieste.annullate.push_back(FONDA::FJsonRpc::IdJson(annullata));
        }
        if (!id || !metodo)
            return;
        richieste.id.push_back(FONDA::FJsonRpc::IdJson(id));
        if (metodo->value == u"initialize")
            richieste.inizio = FONDA::FJsonRpc::Membro(nodo, QStringLiteral("params"));
    };
    if (!richieste.analisi.radice)
        return richieste;
    if (richieste.analisi.batch && richieste.analisi.radice->array)
        for (const FONDA::FJsonTool::JnodePtr& elemento : *richieste.analisi.radice->array)
            una(elemento);
    else
        una(richieste.analisi.radice);
    return richieste;
}

// The ids a reply line of the window answers: its replies begin as FJsonRpc writes them, so one look at the
// start tells; a batch reply is parsed.
std::vector<QString> Risposte(const QByteArray& riga)
{
    static const QByteArray inizio = "{\"jsonrpc\":\"2.0\",\"id\":";
    std::vector<QString> id;
    if (riga.startsWith(inizio)) {
        qsizetype i = inizio.size();
        if (i < riga.size() && riga[i] == '"') {
            for (++i; i < riga.size() && riga[i] != '"'; ++i)
                if (riga[i] == '\\')
                    ++i;
            ++i;
        } else {
            while (i < riga.size() && riga[i] != ',')
                ++i;
        }
        id.push_back(QString::fromUtf8(riga.mid(inizio.size(), i - inizio.size())));
    } else if (riga.startsWith('[')) {
        const FONDA::FJsonRpc::Analisi analisi = FONDA::FJsonRpc::Analizza(QString::fromUtf8(riga));
        if (analisi.radice && analisi.radice->array)
            for (const FONDA::FJsonTool::JnodePtr& elemento : *analisi.radice->array)
                if (!FONDA::FJsonRpc::Membro(elemento, QStringLiteral("method")))
                    if (const FONDA::FJsonTool::JnodePtr nodo = FONDA::FJsonRpc::Membro(elemento, QStringLiteral("id")))
                        id.push_back(FONDA::FJsonRpc::IdJson(nodo));
    }
    return id;
}

// The client's "initialize" again, under the bridge's own id, and the notification that follows it.
QByteArray Ripresa(const FONDA::FJsonTool::JnodePtr& params)
{
    FONDA::FJsonBuilder json;
    json.Append(u"{");
    json.addStringObject(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    json.addRawObject(QStringLiteral("id"), IdRipresa);
    json.addStringObject(QStringLiteral("method"), QStringLiteral("initialize"));
    json.addStartObjectName(QStringLiteral("params"));
    const FONDA::FJsonTool::JnodePtr versione = FONDA::FServerMcp::Figlio(params, QStringLiteral("protocolVersion"));
    json.addStringObject(QStringLiteral("protocolVersion"),
                         versione ? versione->getValueString() : FONDA::FServerMcp::VersioneProtocollo);
    json.addRawObject(QStringLiteral("capabilities"), QStringLiteral("{}"));
    json.addStartObjectName(QStringLiteral("clientInfo"));
    const FONDA::FJsonTool::JnodePtr info = FONDA::FServerMcp::Figlio(params, QStringLiteral("clientInfo"));
    const FONDA::FJsonTool::JnodePtr nome = FONDA::FServerMcp::Figlio(info, QStringLiteral("name"));
    const FONDA::FJsonTool::JnodePtr versioneCliente = FONDA::FServerMcp::Figlio(info, QStringLiteral("version"));
    json.addStringObject(QStringLiteral("name"), nome ? nome->getValueString() : QString());
    json.addStringObject(QStringLiteral("version"), versioneCliente ? versioneCliente->getValueString() : QString());
    json.addEndObject();
    json.addEndObject();
    json.removeComma();
    json.Append(u"}");
    return json.ToString().toUtf8() + "\n{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n";
}

// One bridge run: the pipe of the window it reaches now, and the requests sent there still unanswered. When
// the window goes, those fail and the next line from the client reaches, or starts, another window.
class Collegamento {
public:
    explicit Collegamento(const McpPonte::Opzioni& opzioni) : opzioni_(opzioni) {}

    ~Collegamento() { Stacca(); }

    bool Apri() { return Usa(McpPonte::Collega(opzioni_)); }

    // After the pipe ended. While the window that had it still runs (its assistant access was switched off,
    // or it is closing) no other window is started: a window that listens again is waited for a moment, and
    // once that window has ended, one is reached or started as at the start.
    bool Riapri()
    {
        const QDeadlineTimer scadenza(AttesaFinestraVecchia);
        const std::optional<std::int64_t> vecchia = pidFinestra_;
        // A window that is ending closes its connections before its pipe, and may already pass for gone:
        // reached in between, it hangs up at once, and a call sent there would be lost with it.
        const auto finisce = [&](const std::optional<PipeAperta>& pipe) {
            return pipe && vecchia && FONDA::FPresaLocale::ProcessoPari(pipe->Get()) == vecchia &&
                   FONDA::FPresaLocale::Riattaccata(pipe->Get(), AttesaRiattacco);
        };
        while (vecchia && FONDA::FProcessi::Vivo(*vecchia)) {
            std::optional<PipeAperta> pipe = McpPonte::Prova(std::min(opzioni_.attesaMs, 100), opzioni_.uidFinestra);
            if (finisce(pipe)) {
                if (scadenza.hasExpired())
                    return false;
                continue;
            }
            if (Usa(std::move(pipe)))
                return true;
            if (scadenza.hasExpired())
                return false;
        }
        for (;;) {
            std::optional<PipeAperta> pipe = McpPonte::Collega(opzioni_);
            if (!finisce(pipe))
                return Usa(std::move(pipe));
            if (scadenza.hasExpired())
                return false;
        }
    }

    bool Usa(std::optional<PipeAperta> pipe)
    {
        if (!pipe)
            return false;
        pidFinestra_ = FONDA::FPresaLocale::ProcessoPari(pipe->Get());
        std::lock_guard guardia(blocco_);
        pipe_ = std::move(*pipe);
        chiusa_ = false;
        const int fd = pipe_.Get();
        lettore_ = std::thread([this, fd] { Ascolta(fd); });
        return true;
    }

    // One line of the client (without its LF) to the window, reconnecting first when the window went away.
    void Manda(const QByteArray& riga, bool troppoLunga)
    {
        if (troppoLunga) { // the window would drop it the same way
            Uscita(FONDA::FJsonRpc::Errore(QStringLiteral("null"), -32700, QStringLiteral("parse error")).toUtf8());
            return;
        }
        Richieste richieste = Leggi(riga);
        if (richieste.inizio) {
            std::lock_guard guardia(blocco_);
            inizio_ = std::make_shared<Richieste>(std::move(richieste));
            richieste.id = inizio_->id;
        }
        if (Chiusa()) {
            Stacca();
            if (!Riapri()) {
                Fallisci(richieste.id, QStringLiteral("finestra di NIVARA non raggiungibile"));
                return;
            }
            std::shared_ptr<Richieste> inizio;
            {
                std::lock_guard guardia(blocco_);
                inizio = inizio_;
            }
            if (inizio && inizio->id != richieste.id) {
                const QByteArray ripresa = Ripresa(inizio->inizio);
                PipeLocale::ScriviTutto(Fd(), ripresa.constData(), ripresa.size());
            }
        }
        {
            std::lock_guard guardia(blocco_);
            for (const QString& id : richieste.id)
                inAttesa_.insert(id);
            for (const QString& id : richieste.annullate)
                inAttesa_.erase(id);
        }
        const QByteArray uscita = riga + '\n';
        if (!PipeLocale::ScriviTutto(Fd(), uscita.constData(), uscita.size()))
            FONDA::FPresaLocale::Interrompi(Fd()); // the listener fails what is unanswered
    }

    // The client is done: the window's pipe ends without failing anything.
    void Fine()
    {
        finendo_.store(true, std::memory_order_release);
        Stacca();
    }

private:
    int Fd()
    {
        std::lock_guard guardia(blocco_);
        return pipe_.Get();
    }
    bool Chiusa()
    {
        std::lock_guard guardia(blocco_);
        return chiusa_ || !pipe_.Valido();
    }
    void Stacca()
    {
        const int fd = Fd();
        if (fd >= 0)
            FONDA::FPresaLocale::Interrompi(fd);
        if (lettore_.joinable())
            lettore_.join();
        std::lock_guard guardia(blocco_);
        pipe_.Chiudi();
    }

    void Uscita(const QByteArray& riga)
    {
        const QByteArray uscita = riga + '\n';
        std::lock_guard guardia(uscitaBlocco_);
        PipeLocale::ScriviTutto(UscitaStandard, uscita.constData(), uscita.size());
    }

    void Fallisci(const std::vector<QString>& id, const QString& motivo)
    {
        for (const QString& uno : id)
            if (uno != u"null")
                Uscita(FONDA::FJsonRpc::Errore(uno, -32000, motivo).toUtf8());
    }

    // Pipe → standard output, until the window's pipe ends.
    void Ascolta(int fd)
    {
        RighePipe righe;
        std::vector<RighePipe::Riga> pronte;
        QByteArray spazio(Blocco, Qt::Uninitialized);
        bool fine = false;
        while (!fine) {
            const qsizetype letti = FONDA::FPresaLocale::Leggi(fd, spazio.data(), spazio.size());
            fine = !righe.Letti(spazio.constData(), letti, pronte);
            for (const RighePipe::Riga& riga : pronte) {
                bool nostra = false;
                {
                    std::lock_guard guardia(blocco_);
                    for (const QString& id : Risposte(riga.testo)) {
                        inAttesa_.erase(id);
                        nostra = nostra || id == IdRipresa;
                    }
                }
                if (!nostra)
                    Uscita(riga.testo);
            }
            pronte.clear();
        }
        std::vector<QString> perse;
        {
            std::lock_guard guardia(blocco_);
            chiusa_ = true;
            perse.assign(inAttesa_.begin(), inAttesa_.end());
            inAttesa_.clear();
        }
        if (finendo_.load(std::memory_order_acquire))
            return;
        Fallisci(perse, QStringLiteral("finestra di NIVARA chiusa"));
        Scrivi(stderr, QStringLiteral("NIVARA: finestra chiusa; la prossima chiamata raggiunge o avvia una finestra nuova"));
    }

    // How long a closed window that still runs is given to listen again or to end.
    static constexpr int AttesaFinestraVecchia = 5000;
    // How long a connection to that same window is watched for its hang-up before it is used.
    static constexpr int AttesaRiattacco = 100;

    const McpPonte::Opzioni& opzioni_;
    std::optional<std::int64_t> pidFinestra_; // the process of the window reached last
    std::mutex blocco_; // pipe_, chiusa_, inAttesa_, inizio_
    std::mutex uscitaBlocco_;
    PipeAperta pipe_;
    bool chiusa_ = true;
    std::set<QString> inAttesa_;
    std::shared_ptr<Richieste> inizio_;
    std::thread lettore_;
    std::atomic<bool> finendo_{false};
};

} // namespace

int McpPonte::Esegui(const Opzioni& opzioni)
{
    // A reader that went away shows up as a failed write, not as a signal that kills the process.
    std::signal(SIGPIPE, SIG_IGN);

    Collegamento collegamento(opzioni);
    if (!collegamento.Apri()) {
        Scrivi(stderr, QStringLiteral("NIVARA: la finestra non risponde sulla pipe ") + NomePipe());
        return 1;
    }

    // Standard input → pipe, one whole line at a time, until standard input ends.
    RighePipe righe(ServerPipeMcp::LimiteRiga);
    std::vector<RighePipe::Riga> pronte;
    QByteArray spazio(Blocco, Qt::Uninitialized);
    bool fine = false;
    while (!fine) {
        const qsizetype letti = FONDA::FPresaLocale::Leggi(IngressoStandard, spazio.data(), spazio.size());
        fine = !righe.Letti(spazio.constData(), letti, pronte);
        for (const RighePipe::Riga& riga : pronte)
            collegamento.Manda(riga.testo, riga.troppoLunga);
        pronte.clear();
    }
    collegamento.Fine();
    return 0;
}

} // namespace Nivara
