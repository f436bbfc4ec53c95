#include "voice/client/LettoreEventi.h"

#include "voice/client/ClienteCantor.h"
#include "voice/client/ClienteWeb.h"
#include "voice/client/EventoCantor.h"

#include "fonda/tools/FTools.h"

#include <QThread>

namespace Cantor::Client {

namespace {

void DaiNome(const char* nome)
{
    // Qt keeps the whole name; the system takes at most 15 characters.
    if (QThread* t = QThread::currentThread())
        t->setObjectName(QString::fromLatin1(nome));
    char corto[16] = {};
    qstrncpy(corto, nome, sizeof corto);
    FONDA::FTools::NomeThread(corto);
}

} // namespace

LettoreEventi::LettoreEventi(ClienteCantor& cliente, QString percorso)
    : cliente_(cliente)
    , web_(cliente.web_)
    , percorso_(std::move(percorso))
    , pausa_(cliente.opzioni_.PausaRiconnessione)
    , silenzio_(cliente.opzioni_.LimiteSilenzio)
    , righe_([this](const QString& tipo, const QString& dati) { Alza(EventoCantor::DalServer(tipo, dati)); },
             [this] { ultimaRiga_.store(Adesso()); })
{
}

LettoreEventi::~LettoreEventi()
{
    fermo_.store(true);
    {
        std::lock_guard lock(blocco_);
        segnale_.notify_all();
    }
    // The timer thread holds only a bare pointer to this object, so it must end before the members
    // are destroyed.
    if (timer_.joinable())
        timer_.join();
    if (lettore_.joinable()) {
        // The last reference may be the reader thread's own.
        if (lettore_.get_id() == std::this_thread::get_id())
            lettore_.detach();
        else
            lettore_.join();
    }
}

std::int64_t LettoreEventi::Adesso()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LettoreEventi::Avvia()
{
    // shared_from_this needs an object already held by a shared_ptr and throws otherwise.
    std::shared_ptr<LettoreEventi> io = shared_from_this();
    lettore_ = std::thread([io] {
        DaiNome("Cantor.Client eventi");
        io->Ciclo();
        {
            std::lock_guard lock(io->blocco_);
            io->finito_ = true;
        }
        io->segnale_.notify_all();
    });
    timer_ = std::thread([this] { Timer(); });
}

void LettoreEventi::Timer()
{
    DaiNome("Cantor.Client silenzio");
    std::unique_lock lock(blocco_);
    while (!fermo_.load()) {
        // True means a stop; false means the second passed and the silence is due for a check.
        if (segnale_.wait_for(lock, std::chrono::seconds(1), [this] { return fermo_.load(); }))
            break;
        // ControllaSilenzio can lock the same mutex through Chiudi, and that mutex is not
        // recursive.
        lock.unlock();
        ControllaSilenzio();
        lock.lock();
    }
}

void LettoreEventi::Ferma()
{
    {
        // The stop flag and the cancel share one lock with the start of Leggi. Either Leggi sees
        // the flag and opens nothing, or its cancel object is already in risposta_ and is
        // cancelled here.
        std::lock_guard lock(blocco_);
        fermo_.store(true);
        if (risposta_)
            risposta_->Annulla();
    }
    segnale_.notify_all();
    if (timer_.joinable() && timer_.get_id() != std::this_thread::get_id())
        timer_.join();
    // On the reader thread a join would wait for itself; the loop ends once the calling handler
    // returns, and the destructor deals with the thread.
    if (!lettore_.joinable() || lettore_.get_id() == std::this_thread::get_id())
        return;
    std::unique_lock lock(blocco_);
    if (segnale_.wait_for(lock, std::chrono::milliseconds(5000), [this] { return finito_; })) {
        lock.unlock();
        lettore_.join();
    } else {
        // A handler that does not return: the thread keeps its own reference and ends on its own.
        lock.unlock();
        lettore_.detach();
    }
}

void LettoreEventi::Alza(const EventoCantor& evento)
{
    // Once stopped (perhaps by a subscriber, perhaps with the client gone) nothing more is raised.
    if (!fermo_.load())
        cliente_.Alza(evento, fermo_);
}

void LettoreEventi::Ciclo()
{
    while (!fermo_.load()) {
        const QString motivo = Leggi();
        collegato_.store(false);
        if (fermo_.load())
            break;
        // The flag starts false, so a failed first attempt also raises "scollegato", with no
        // "collegato" before it.
        if (!persaSegnalata_) {
            persaSegnalata_ = true;
            EventoCantor e;
            e.Tipo = QStringLiteral("scollegato");
            e.Messaggio = motivo.isEmpty() ? QStringLiteral("connessione chiusa") : motivo;
            Alza(e);
        }
        // The pause between attempts ends at once when Ferma signals.
        std::unique_lock lock(blocco_);
        segnale_.wait_for(lock, pausa_, [this] { return fermo_.load(); });
    }
}

QString LettoreEventi::Leggi()
{
    // Each connection has its own cancel object, so cancelling an old one does not touch the next.
    const auto annullamento = std::make_shared<AnnullamentoWeb>();
    {
        std::lock_guard lock(blocco_);
        if (fermo_.load())
            return QStringLiteral("fermato");
        risposta_ = annullamento;
    }
    silenzioso_.store(false);
    // Half a line left by a dropped stream would otherwise join the first bytes of the new one.
    righe_.Azzera();

    QString motivo;
    if (!cliente_.indirizzo_.Valido()) {
        motivo = cliente_.IndirizzoNonValido();
    } else {
        RichiestaWeb richiesta;
        richiesta.Url = cliente_.indirizzo_.Url(percorso_);
        richiesta.Accetta = "text/event-stream";
        richiesta.Intestazioni = [this](int stato) {
            if (stato != 200 || fermo_.load())
                return false;
            // The time is renewed before collegato_ is set. In the other order the timer could see
            // an open stream with the previous stream's time and close it as silent.
            ultimaRiga_.store(Adesso());
            collegato_.store(true);
            persaSegnalata_ = false;
            EventoCantor e;
            e.Tipo = QStringLiteral("collegato");
            e.Messaggio = cliente_.indirizzo_.Mostrata();
            Alza(e);
            return !fermo_.load();
        };
        richiesta.Pezzo = [this](const char* dati, std::size_t quanti) {
            LeggiEventi(dati, quanti);
            return !fermo_.load();
        };

        const RispostaWeb risposta = web_->Esegui(richiesta, cliente_.indirizzo_, annullamento.get());
        // A stop takes precedence over whatever outcome the request reports.
        if (fermo_.load()) {
            motivo = QStringLiteral("fermato");
        } else {
            switch (risposta.Esito) {
            case EsitoWeb::Completo:
                motivo = risposta.Stato == 200 ? QStringLiteral("il server ha chiuso gli eventi")
                                               : QString::number(risposta.Stato) + QStringLiteral(" da /v1/voce/eventi");
                break;
            case EsitoWeb::Fermato:
                motivo = QString::number(risposta.Stato) + QStringLiteral(" da /v1/voce/eventi");
                break;
            case EsitoWeb::Annullato:
                // Silence and other cancels arrive as the same outcome; only this flag tells them
                // apart. A limit of 45000 ms is shown as 45 s.
                motivo = silenzioso_.load()
                             ? QStringLiteral("connessione caduta (nessuna notizia da oltre ")
                                   + QString::number(silenzio_.count() / 1000) + QStringLiteral(" s)")
                             : QStringLiteral("connessione caduta (chiusa)");
                break;
            case EsitoWeb::Chiuso:
                motivo = QStringLiteral("il client e' chiuso");
                break;
            case EsitoWeb::ConnessioneLenta:
            case EsitoWeb::TempoScaduto:
                motivo = cliente_.ConnessioneLenta();
                break;
            case EsitoWeb::NonRiuscita:
                motivo = cliente_.NessunCantor(risposta.Motivo);
                break;
            case EsitoWeb::Interrotta:
                motivo = QStringLiteral("connessione caduta (") + risposta.Motivo + u')';
                break;
            case EsitoWeb::ChiaveInChiaro:
                motivo = cliente_.ChiaveRifiutata();
                break;
            case EsitoWeb::NonValida:
                motivo = QStringLiteral("richiesta non valida: ") + risposta.Motivo;
                break;
            }
        }
    }

    std::lock_guard lock(blocco_);
    risposta_.reset();
    return motivo;
}

void LettoreEventi::LeggiEventi(const char* dati, std::size_t quanti)
{
    righe_.Aggiungi(dati, quanti);
}

void LettoreEventi::ControllaSilenzio()
{
    if (!collegato_.load())
        return;
    // Any line renews the time, comments included. With a limit of 45000 ms a gap of exactly 45000
    // is still accepted, and 45001 closes the stream.
    if (Adesso() - ultimaRiga_.load() <= silenzio_.count())
        return;
    // Set before the cancel, so that Leggi finds it when the request returns.
    silenzioso_.store(true);
    Chiudi();
}

void LettoreEventi::Chiudi()
{
    std::lock_guard lock(blocco_);
    if (risposta_)
        risposta_->Annulla();
}

} // namespace Cantor::Client
