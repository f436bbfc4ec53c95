#include "assistant/tools/McpServer.h"

#include "assistant/capture/UscitaMcp.h"
#include "assistant/pipe/ServerPipeMcp.h"
#include "fonda/json/FJsonBuilder.h"
#include "fonda/version/FVersioneProgramma.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace Nivara {

using FONDA::FChiamataMcp;
using FONDA::FJsonBuilder;
using FONDA::FRisultatoMcp;

// Names tools and the argument fino_a literally, so renaming any of them in Strumenti means
// changing this text too.
const QString McpServer::Istruzioni =
    QStringLiteral("NIVARA e' il terminale (") + QStringLiteral("seriale, ") +
    QStringLiteral("TCP, Telnet, SSH) aperto dalla persona sul suo computer: le connessioni e lo schermo sono gli "
                   "stessi che vede lei. Ci possono essere piu' terminali (sessioni): elenca_sessioni li mostra, e "
                   "gli strumenti di un terminale prendono \u00ABsessione\u00BB (assente: quello attivo). Prima "
                   "elenca_sessioni o stato; per un comando usa invia e poi leggi_uscita con fino_a (il prompt "
                   "atteso). Chiedi alla persona prima di mandare comandi che cambiano lo stato di un dispositivo "
                   "(scritture, riavvii, cancellazioni).");

// Where the calls waiting for the UI thread meet it. One lock and one condition for all of them: calls are
// few and short.
struct McpServer::Porta {
    // Guards chiusa and the fields of every Compito, so that closing and starting a piece of work
    // cannot cross.
    std::mutex blocco;
    std::condition_variable cambiato;
    bool chiusa = false;
};

namespace {

// Progress of one call. It normally passes from iniziato to finito; work refused because access
// was switched off gets errore and finito without ever being iniziato.
struct Compito {
    bool iniziato = false;
    bool finito = false;
    std::exception_ptr errore;
};

} // namespace

McpServer::McpServer(IFinestraMcp& finestra)
    : finestra_(finestra),
      server_(std::make_unique<FONDA::FServerMcp>(QStringLiteral("nivara"),
                                                  QString::fromLatin1(FONDA::FVersioneProgramma))),
      contesto_(std::make_unique<QObject>()),
      porta_(std::make_shared<Porta>())
{
    server_->SetTitolo(QStringLiteral("NIVARA"));
    server_->SetIstruzioni(Istruzioni);
    Strumenti();
    pipe_ = std::make_unique<ServerPipeMcp>(*server_);
}

McpServer::~McpServer()
{
    {
        // Set under the lock, so that a caller that has just tested its wait condition cannot fall
        // asleep and miss the wake-up below.
        std::lock_guard guardia(porta_->blocco);
        porta_->chiusa = true;
    }
    porta_->cambiato.notify_all();
    // Nor for output that will never come: a read left waiting would hold the window up to its limit.
    UscitaMcp::ChiudiTutte();
    // The client threads may now be joined: none of them can be waiting for this thread any more.
    pipe_.reset();
}

void McpServer::SulFiloUi(std::function<void()> lavoro)
{
    // Posting to the UI thread from itself and then waiting would block for good, so such a call
    // runs in place.
    if (QThread::currentThread() == contesto_->thread()) {
        lavoro();
        return;
    }
    // Shared with the queued lambda, which may still be in the event queue after this caller has
    // given up.
    auto compito = std::make_shared<Compito>();
    const std::uint64_t giro = giro_.load(std::memory_order_acquire);
    {
        std::lock_guard guardia(porta_->blocco);
        if (porta_->chiusa)
            throw std::runtime_error("NIVARA si sta chiudendo");
    }
    std::shared_ptr<Porta> porta = porta_;
    // Events posted to contesto_ are dropped with it, so the lambda never outlives this object.
    QMetaObject::invokeMethod(
        contesto_.get(),
        [this, porta, compito, giro, &lavoro] {
            {
                // chiusa is tested and iniziato set under one lock, so either the caller gives up
                // or the work runs, never both. That is what lets the lambda hold lavoro by
                // reference: while it runs, the caller's frame is still there.
                std::lock_guard guardia(porta->blocco);
                if (porta->chiusa)
                    return;
                if (giro != giro_.load(std::memory_order_acquire)) {
                    compito->errore = std::make_exception_ptr(std::runtime_error("accesso dell'assistente spento"));
                    compito->finito = true;
                    porta->cambiato.notify_all();
                    return;
                }
                compito->iniziato = true;
            }
            // The work runs without the lock, which other callers need meanwhile; its exception is
            // kept and raised again on the calling thread.
            std::exception_ptr errore;
            try {
                lavoro();
            } catch (...) {
                errore = std::current_exception();
            }
            {
                std::lock_guard guardia(porta->blocco);
                compito->errore = errore;
                compito->finito = true;
            }
            porta->cambiato.notify_all();
        },
        Qt::QueuedConnection);

    inAttesa_.fetch_add(1);
    struct Conto {
        std::atomic<int>& conto;
        ~Conto() { conto.fetch_sub(1); }
    } conto{inAttesa_};
    std::unique_lock attesa(porta->blocco);
    // Work already started is waited for even while closing, because it uses variables on this
    // caller's stack.
    porta->cambiato.wait(attesa, [&] { return compito->finito || (porta->chiusa && !compito->iniziato); });
    if (!compito->finito)
        throw std::runtime_error("NIVARA si sta chiudendo");
    if (compito->errore)
        std::rethrow_exception(compito->errore);
}

void McpServer::Avvia()
{
    pipe_->Avvia();
    if (!pipe_->Attivo())
        finestra_.McpPipeNonAperta(pipe_->Errore());
}

QString McpServer::Attendi(RispostaAttesa& risposta)
{
    const std::stop_token fermata = FChiamataMcp::FermataCorrente();
    const auto fine = std::chrono::steady_clock::now() + std::chrono::milliseconds(AttesaMassima());
    for (;;) {
        if (const std::optional<QString> testo = risposta.Attendi(std::chrono::milliseconds(50)))
            return *testo;
        if (fermata.stop_requested())
            return QStringLiteral("chiamata annullata dal cliente");
        if (std::chrono::steady_clock::now() >= fine)
            return QStringLiteral("nessuna risposta entro %1 ms: il tentativo continua (stato per vederne l'esito)")
                .arg(AttesaMassima());
        std::lock_guard guardia(porta_->blocco);
        if (porta_->chiusa)
            throw std::runtime_error("NIVARA si sta chiudendo");
    }
}

// Queued work that finds giro_ changed ends with an error, so its caller is released; work queued
// after a later Avvia carries the new number and runs.
void McpServer::Ferma()
{
    if (!pipe_->Attivo())
        return;
    // Work queued by a client before now must not run once access is off.
    giro_.fetch_add(1, std::memory_order_acq_rel);
    pipe_->Ferma();
}

bool McpServer::Attivo() const
{
    return pipe_->Attivo();
}

// A list of values takes the place of the description, never both. With name staccata, type
// boolean and standard true the result is "staccata":{"type":"boolean","default":true}; a string
// default would have to bring its own quotes.
QString McpServer::Proprieta(const QString& nome, const QString& tipo, const QString& descrizione,
                             const QString& standard, const QStringList& valori)
{
    QString testo;
    FJsonBuilder::AppendQuoted(testo, nome);
    testo += QStringLiteral(":{\"type\":");
    FJsonBuilder::AppendQuoted(testo, tipo);
    if (!valori.isEmpty()) {
        testo += QStringLiteral(",\"enum\":[");
        for (qsizetype i = 0; i < valori.size(); ++i) {
            if (i > 0)
                testo += u',';
            FJsonBuilder::AppendQuoted(testo, valori[i]);
        }
        testo += u']';
    } else if (!descrizione.isEmpty()) {
        testo += QStringLiteral(",\"description\":");
        FJsonBuilder::AppendQuoted(testo, descrizione);
    }
    if (!standard.isEmpty())
        testo += QStringLiteral(",\"default\":") + standard;
    testo += u'}';
    return testo;
}

// The properties are already JSON fragments and are joined as they are, while the required names
// are plain text and get quoted here.
QString McpServer::Oggetto(const QStringList& proprieta, const QStringList& richieste)
{
    QString testo = QStringLiteral("{\"type\":\"object\",\"properties\":{") + proprieta.join(u',') + u'}';
    if (!richieste.isEmpty()) {
        testo += QStringLiteral(",\"required\":[");
        for (qsizetype i = 0; i < richieste.size(); ++i) {
            if (i > 0)
                testo += u',';
            FJsonBuilder::AppendQuoted(testo, richieste[i]);
        }
        testo += u']';
    }
    return testo + u'}';
}

QString McpServer::Schema(const QStringList& proprieta, const QStringList& richieste)
{
    QStringList tutte{Proprieta(QStringLiteral("sessione"), QStringLiteral("integer"),
                                QStringLiteral("il numero della sessione (elenca_sessioni); assente o 0: quella attiva"))};
    tutte += proprieta;
    return Oggetto(tutte, richieste);
}

// The test is a case-sensitive prefix: "ok: COM3" succeeds, "sessione 7 non trovata" becomes an
// error.
FRisultatoMcp McpServer::Esito(const QString& testo)
{
    if (testo.isEmpty())
        return Testo(QStringLiteral("ok"));
    if (testo.startsWith(QLatin1String("ok")))
        return Testo(testo);
    return FRisultatoMcp::DiErrore(testo);
}

FRisultatoMcp McpServer::Testo(const QString& testo)
{
    FRisultatoMcp risultato;
    risultato.AggiungiTesto(testo);
    return risultato;
}

QString McpServer::NonTrovata(int n)
{
    return QStringLiteral("sessione %1 non trovata").arg(n);
}

// Lookup and action share one trip to the UI thread, so no other UI work comes between finding the
// session and using it.
FRisultatoMcp McpServer::SuSessione(const FChiamataMcp& chiamata, const Azione& azione)
{
    const int n = chiamata.Intero(QStringLiteral("sessione"), 0);
    return Esito(Ui([&] {
        const std::shared_ptr<ISessioneMcp> sessione = finestra_.TrovaSessione(n);
        return sessione ? azione(*sessione) : NonTrovata(n);
    }));
}

// Uses Testo instead of Esito because terminal output may begin with anything: a plain "login:"
// would otherwise be reported as an error. The shared pointer keeps the session alive during the
// read.
FRisultatoMcp McpServer::FuoriSessione(const FChiamataMcp& chiamata, const Azione& azione)
{
    const int n = chiamata.Intero(QStringLiteral("sessione"), 0);
    const std::shared_ptr<ISessioneMcp> sessione = Ui([&] { return finestra_.TrovaSessione(n); });
    if (!sessione)
        return FRisultatoMcp::DiErrore(NonTrovata(n));
    return Testo(azione(*sessione));
}

} // namespace Nivara
