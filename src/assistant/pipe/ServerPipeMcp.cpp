#include "assistant/pipe/ServerPipeMcp.h"

#include "assistant/pipe/McpPonte.h"
#include "assistant/pipe/PipeLocale.h"
#include "assistant/pipe/RighePipe.h"
#include "fonda/mcp/FJsonRpc.h"
#include "fonda/mcp/FServerMcp.h"
#include "fonda/os/FPresaLocale.h"
#include "fui/log/FLog.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <exception>
#include <future>
#include <utility>
#include <vector>

namespace Nivara {

namespace {

// Bytes per read. A longer line arrives over several reads, and RighePipe holds the unfinished
// piece in between.
constexpr qsizetype Blocco = 65536;
// Milliseconds, used both for the wake-up connection of Sveglia and for the probe in Libera.
constexpr int AttesaSveglia = 200;
// The listening thread looks at the flag at least this often, also when no wake-up connection gets through.
constexpr int AttesaAscolto = 1000;

// Takes each accepted connection as a bare descriptor: the client threads read and write it themselves.
class Ascoltatore : public QLocalServer {
public:
    explicit Ascoltatore(std::function<void(int)> arrivato) : arrivato_(std::move(arrivato)) {}

protected:
    // The base version is not called, so Qt makes no QLocalSocket around the descriptor: whoever
    // gets it through arrivato_ has to close it.
    void incomingConnection(quintptr descrittore) override { arrivato_(static_cast<int>(descrittore)); }

private:
    std::function<void(int)> arrivato_;
};

// Makes room for the pipe at percorso. A socket left by a window that ended without closing it is removed,
// but only when it is this user's and nobody answers on it; anything else there stays and is the reason.
QString Libera(const QString& percorso, FONDA::FIdUtente uid)
{
    int codice = 0;
    switch (FONDA::FPresaLocale::Esamina(percorso, uid, &codice)) {
    case FONDA::FPresaLocale::Voce::Manca:
        return {};
    case FONDA::FPresaLocale::Voce::Errore:
        return PipeLocale::Errore(codice);
    case FONDA::FPresaLocale::Voce::Estranea:
        return QStringLiteral("«%1» esiste e non e' una pipe di questo utente").arg(percorso);
    case FONDA::FPresaLocale::Voce::Nostra:
        break;
    }
    QLocalSocket prova;
    prova.connectToServer(percorso);
    if (prova.waitForConnected(AttesaSveglia)) {
        prova.abort();
        return QStringLiteral("la pipe «%1» e' gia' in uso da un'altra finestra").arg(percorso);
    }
    const QLocalSocket::LocalSocketError errore = prova.error();
    if (errore == QLocalSocket::ServerNotFoundError)
        return {}; // gone meanwhile
    if (errore != QLocalSocket::ConnectionRefusedError)
        return prova.errorString();
    if (const int fallita = FONDA::FPresaLocale::Rimuovi(percorso))
        return PipeLocale::Errore(fallita);
    return {};
}

} // namespace

ServerPipeMcp::ServerPipeMcp(FONDA::FServerMcp& server, std::optional<FONDA::FIdUtente> uidClienti)
    : ServerPipeMcp([&server](const QString& line) { return server.Elabora(line); },
                    [&server] { return server.Cliente(); }, uidClienti)
{
    server_ = &server;
}

ServerPipeMcp::ServerPipeMcp(Gestore gestore, Descrizione descrizione, std::optional<FONDA::FIdUtente> uidClienti)
    : gestore_(std::move(gestore)), descrizione_(std::move(descrizione)),
      uidClienti_(uidClienti.value_or(FONDA::FIdentita::IdUtente()))
{
}

// Ferma does nothing when the flag is already down, for instance after the listener failed by
// itself, so the listener is waited for here as well. Only once it has ended can no new client
// join the list, and Raccogli(true) then waits also for clients still busy with a request.
ServerPipeMcp::~ServerPipeMcp()
{
    Ferma();
    if (ascolto_)
        ascolto_->wait();
    Raccogli(true);
}

QString ServerPipeMcp::NomePipe() const
{
    std::lock_guard guard(statoLock_);
    return nome_;
}

QString ServerPipeMcp::Errore() const
{
    std::lock_guard guard(statoLock_);
    return errore_;
}

QString ServerPipeMcp::Percorso() const
{
    std::lock_guard guard(statoLock_);
    return percorso_;
}

int ServerPipeMcp::Clienti() const
{
    std::lock_guard guard(clientiLock_);
    // Finished clients stay in the list with fd -1 until Raccogli takes them, so the size of the
    // list would count too many.
    int collegati = 0;
    for (const Cliente& cliente : clienti_)
        collegati += cliente.fd >= 0 ? 1 : 0;
    return collegati;
}

void ServerPipeMcp::Avvia()
{
    if (Attivo())
        return;
    if (ascolto_) { // a listener that ended on a failure
        ascolto_->wait();
        ascolto_.reset();
    }
    const QString nome = McpPonte::NomePipe();
    QString errore;
    const QString percorso = PipeLocale::Percorso(nome, true, &errore);
    {
        std::lock_guard guard(statoLock_);
        nome_ = nome;
        percorso_ = percorso;
        errore_ = percorso.isEmpty() ? errore : QString();
    }
    if (percorso.isEmpty()) {
        FUI::FLog::Error(QStringLiteral("MCP: pipe non aperta: ") + errore);
        return;
    }

    attivo_.store(true, std::memory_order_release);
    std::promise<QString> pronto;
    std::future<QString> esito = pronto.get_future();
    ascolto_.reset(QThread::create([this, percorso, &pronto] {
        Ascolta(percorso, [&pronto](const QString& motivo) { pronto.set_value(motivo); });
    }));
    ascolto_->setObjectName(QStringLiteral("NIVARA MCP"));
    ascolto_->start();

    errore = esito.get();
    if (!errore.isEmpty()) {
        attivo_.store(false, std::memory_order_release);
        ascolto_->wait();
        ascolto_.reset();
        {
            std::lock_guard guard(statoLock_);
            errore_ = errore;
        }
        FUI::FLog::Error(QStringLiteral("MCP: pipe non aperta: ") + errore);
        return;
    }
    FUI::FLog::Info(QStringLiteral("MCP attivo sulla pipe ") + nome);
}

void ServerPipeMcp::Ferma()
{
    // The exchange lets one side alone do the shutdown: if the listener failed and already took
    // the flag down, there is nothing left to do here.
    if (!attivo_.exchange(false, std::memory_order_acq_rel))
        return;
    // A client of run 0 whose request outlasts a Ferma and a new Avvia finds the flag up again,
    // but giro_ at 1, and so stops.
    giro_.fetch_add(1, std::memory_order_acq_rel);
    // The flag is down first: a line read from now on is not run. Then the bridges' pipes end.
    ChiudiClienti();
    // Without the wake-up the wait below could last as long as AttesaAscolto.
    Sveglia();
    if (ascolto_) {
        ascolto_->wait();
        ascolto_.reset();
    }
    ChiudiClienti(); // one taken while the listener was stopping
    // Takes just the clients that have already closed. One still inside gestore_ is left for a
    // later Raccogli, so Ferma does not wait for a running request.
    Raccogli(false);
    FUI::FLog::Info(QStringLiteral("MCP fermato"));
}

void ServerPipeMcp::ChiudiClienti()
{
    std::lock_guard guard(clientiLock_);
    for (const Cliente& cliente : clienti_)
        if (cliente.fd >= 0)
            FONDA::FPresaLocale::Interrompi(cliente.fd); // the descriptor itself stays with its thread
}

void ServerPipeMcp::Sveglia()
{
    QLocalSocket sveglia;
    sveglia.connectToServer(Percorso());
    if (sveglia.waitForConnected(AttesaSveglia))
        sveglia.abort();
}

void ServerPipeMcp::Raccogli(bool tutti)
{
    std::list<Cliente> finiti;
    {
        std::lock_guard guard(clientiLock_);
        for (auto it = clienti_.begin(); it != clienti_.end();) {
            // Fetched before the splice, which moves the node into finiti: going on from it
            // afterwards would walk the wrong list. Splicing does not move the Cliente itself, so
            // the pointer its thread holds stays valid.
            auto prossimo = std::next(it);
            if (tutti || it->fd < 0)
                finiti.splice(finiti.end(), clienti_, it);
            it = prossimo;
        }
    }
    // Outside the lock: a thread still ending takes it once more.
    for (Cliente& cliente : finiti)
        cliente.filo->wait();
}

void ServerPipeMcp::Ascolta(const QString& percorso, std::function<void(const QString&)> pronto)
{
    const QString libero = Libera(percorso, FONDA::FIdentita::IdUtente());
    if (!libero.isEmpty()) {
        pronto(libero);
        return;
    }
    Ascoltatore server([this](int fd) { Accogli(fd); });
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(percorso)) {
        pronto(server.errorString());
        return;
    }
    pronto(QString());

    while (Attivo()) {
        bool scaduto = false;
        server.waitForNewConnection(AttesaAscolto, &scaduto);
        if (!server.isListening()) {
            if (attivo_.exchange(false, std::memory_order_acq_rel)) {
                giro_.fetch_add(1, std::memory_order_acq_rel);
                FUI::FLog::Error(QStringLiteral("MCP: pipe non aperta: ") + server.errorString());
                ChiudiClienti();
            }
            break;
        }
    }
    server.close();
}

bool ServerPipeMcp::Servibile(std::uint64_t giro) const
{
    return Attivo() && giro_.load(std::memory_order_acquire) == giro;
}

void ServerPipeMcp::Accogli(int fd)
{
    const std::uint64_t giro = giro_.load(std::memory_order_acquire);
    if (!Attivo()) { // the wake-up of Ferma, or one that came too late
        FONDA::FPresaLocale::Chiudi(fd);
        return;
    }
    const QString estraneo = PipeLocale::VerificaPari(fd, uidClienti_);
    if (!estraneo.isEmpty()) {
        FUI::FLog::Warning(QStringLiteral("MCP: cliente rifiutato: ") + estraneo);
        FONDA::FPresaLocale::Chiudi(fd);
        return;
    }
    FONDA::FPresaLocale::Bloccante(fd);

    Raccogli(false);
    std::lock_guard guard(clientiLock_);
    Cliente& cliente = clienti_.emplace_back();
    cliente.fd = fd;
    cliente.giro = giro;
    cliente.filo.reset(QThread::create([this, c = &cliente] { Servi(c); }));
    cliente.filo->setObjectName(QStringLiteral("NIVARA MCP cliente"));
    cliente.filo->start();
}

void ServerPipeMcp::Servi(Cliente* cliente)
{
    int fd = -1;
    std::uint64_t giro = 0;
    {
        std::lock_guard guard(clientiLock_);
        fd = cliente->fd;
        giro = cliente->giro;
    }
    FUI::FLog::Info(QStringLiteral("MCP: cliente collegato"));
    // Each bridge is a client of its own: its own read position in every session's output.
    const std::uint64_t numeroCliente = FONDA::FChiamataMcp::NuovoCliente();
    FONDA::FChiamataMcp::ServiCliente(numeroCliente);

    RighePipe righe(LimiteRiga);
    std::vector<RighePipe::Riga> pronte;
    QByteArray spazio(Blocco, Qt::Uninitialized);
    QString perso;
    std::atomic<bool> rotta{false};
    QString persoScrivendo; // set once, before rotta
    bool fine = false;
    // Replies and notifications, from the reading thread and the workers, one whole line at a time.
    auto canale = std::make_shared<FONDA::FCanaleMcp>([fd, &rotta, &persoScrivendo](const QString& riga) {
        if (rotta.load(std::memory_order_acquire))
            return;
        const QByteArray uscita = riga.toUtf8() + '\n';
        if (!PipeLocale::ScriviTutto(fd, uscita.constData(), uscita.size())) {
            persoScrivendo = PipeLocale::Errore(errno);
            rotta.store(true, std::memory_order_release);
            FONDA::FPresaLocale::Interrompi(fd); // the reading thread ends too
        }
    });
    QThreadPool chiamate;
    chiamate.setMaxThreadCount(LimiteChiamate);
    chiamate.setObjectName(QStringLiteral("NIVARA MCP chiamata"));
    std::atomic<int> occupati{0};
    try {
        while (!fine && Servibile(giro) && !rotta.load(std::memory_order_acquire)) {
            const qsizetype letti = FONDA::FPresaLocale::Leggi(fd, spazio.data(), spazio.size());
            if (letti < 0) {
                perso = PipeLocale::Errore(errno);
                break;
            }
            fine = !righe.Letti(spazio.constData(), letti, pronte);
            for (const RighePipe::Riga& riga : pronte) {
                if (!Servibile(giro) || rotta.load(std::memory_order_acquire))
                    break; // switched off meanwhile: nothing more runs
                if (riga.troppoLunga) {
                    canale->Invia(FONDA::FJsonRpc::Errore(QStringLiteral("null"), -32700, QStringLiteral("parse error")));
                    continue;
                }
                const QString testo = QString::fromUtf8(riga.testo);
                if (!server_) {
                    if (const std::optional<QString> risposta = gestore_(testo))
                        canale->Invia(*risposta);
                    continue;
                }
                FONDA::FServerMcp::Lavoro lavoro = server_->Prepara(testo, canale);
                if (lavoro.risposta)
                    canale->Invia(*lavoro.risposta);
                if (!lavoro.esegui)
                    continue;
                auto esegui = [this, giro, canale, &occupati, numeroCliente, compito = std::move(lavoro.esegui),
                               richiesta = std::move(lavoro.richiesta)] {
                    // The worker serves this client for the call: its read positions are the client's.
                    FONDA::FChiamataMcp::ServiCliente(numeroCliente);
                    struct Libera {
                        std::atomic<int>& n;
                        ~Libera() { n.fetch_sub(1, std::memory_order_acq_rel); }
                    } libera{occupati};
                    if (!Servibile(giro))
                        return; // switched off before it started
                    std::optional<QString> risposta;
                    try {
                        risposta = compito();
                    } catch (const std::exception& guasto) {
                        FUI::FLog::Warning(QStringLiteral("MCP: chiamata fallita: ") + QString::fromUtf8(guasto.what()));
                    }
                    if (risposta && Servibile(giro))
                        canale->Invia(*risposta);
                    if (richiesta && richiesta->fermata.stop_requested() && Servibile(giro))
                        FUI::FLog::Info(QStringLiteral("MCP: chiamata %1 annullata dal cliente, finita dopo %2 ms")
                                            .arg(richiesta->id.left(40),
                                                 QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                     std::chrono::steady_clock::now() - richiesta->inizio)
                                                                     .count())));
                };
                // Beyond the limit the reader itself runs the call: the bridge waits, memory stays bounded.
                if (occupati.fetch_add(1, std::memory_order_acq_rel) >= LimiteChiamate ||
                    !chiamate.tryStart(esegui))
                    esegui();
            }
            pronte.clear();
        }
    } catch (const std::exception& guasto) {
        perso = QString::fromUtf8(guasto.what());
    } catch (...) {
        perso = QStringLiteral("errore sconosciuto");
    }
    // Nobody reads the answers of the calls still running: their waits end now.
    canale->AnnullaTutte();
    chiamate.waitForDone();
    canale.reset(); // its progress thread too, before the descriptor closes
    if (rotta.load(std::memory_order_acquire))
        perso = persoScrivendo;
    // A pipe that Ferma ended is not a lost client.
    if (!perso.isEmpty() && Servibile(giro))
        FUI::FLog::Warning(QStringLiteral("MCP: cliente perso: ") + perso);

    {
        std::lock_guard guard(clientiLock_);
        FONDA::FPresaLocale::Chiudi(fd);
        cliente->fd = -1;
    }
    const QString chi = descrizione_ ? descrizione_() : QString();
    FUI::FLog::Info(chi.isEmpty() ? QStringLiteral("MCP: cliente scollegato")
                                  : QStringLiteral("MCP: cliente scollegato (") + chi + u')');
}

} // namespace Nivara
