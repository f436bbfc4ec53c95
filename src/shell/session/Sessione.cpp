#include "shell/session/Sessione.h"

#include "assistant/capture/UscitaMcp.h"
#include "connections/record/Tipi.h"
#include "fonda/settings/FSettings.h"
#include "fonda/tools/FTools.h"
#include "fui/log/FLog.h"
#include "shell/session/Riconnessione.h"
#include "shell/session/SchermoPonte.h"
#include "terminal/hex/Esadecimale.h"
#include "terminal/model/FTerminale.h"
#include "terminal/model/FTerminaleEvento.h"
#include "transport/contract/CodaInvio.h"
#include "transport/lines/LettoreRighe.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <thread>

namespace Nivara {

using FONDA::RENDER::FTerminale;
using FUI::FLog;

namespace {

int ProssimoId()
{
    static std::atomic<int> contatore{0};
    return ++contatore;
}

FONDA::RENDER::FTerminaleEvento<>& EventoConnessioni()
{
    static FONDA::RENDER::FTerminaleEvento<> evento;
    return evento;
}

struct VoceCondivisa {
    std::mutex blocco;
    std::shared_ptr<IVoceSessione> voce;
};

VoceCondivisa& Condivisa()
{
    static VoceCondivisa condivisa;
    return condivisa;
}

// The received-line reader is built once per session, while the voice comes and goes: it asks
// for the voice in effect at every chunk.
class ParlatoreDellaVoce : public IParlatore {
public:
    bool LeggiRighe() const override
    {
        const auto voce = Sessione::Voce();
        return voce && voce->LeggiRighe();
    }
    void Parla(const QString& riga) override
    {
        if (const auto voce = Sessione::Voce())
            voce->Parla(riga, false);
    }
};

} // namespace

Sessione::Sessione(FONDA::FSettings& settings, QObject* parent)
    : QObject(parent), id_(ProssimoId()), settings_(settings),
      modello_(std::make_shared<FTerminale>(80, 24, RigheStorico)), uscita_(std::make_shared<UscitaMcp>()),
      parlatore_(std::make_unique<ParlatoreDellaVoce>()), lettore_(std::make_unique<LettoreRighe>(parlatore_.get()))
{
    risposte_ = modello_->Risposte.Aggiungi([this](FTerminale&, const QByteArray& dati) { Risposta(dati); });
    uscita_->Scollegata(QString());
}

Sessione::~Sessione()
{
    // Quietly: no notice or signal from a session that is going away.
    riconnessione_.reset();
    FermaTrasferimento(false);
    Smonta();
    ChiudiTrasporti();
    if (registro_)
        registro_->Chiudi();
    uscita_->Chiudi();
    FermaTimerPonte();
    modello_->Risposte.Togli(risposte_);
}

std::shared_ptr<FTerminale> Sessione::ModelloB()
{
    std::lock_guard guardia(ponte_.Blocco);
    return modelloB_;
}

void Sessione::Ridimensiona(int colonne, int righe)
{
    colonneVista_ = colonne;
    righeVista_ = righe;
    if (trasportoA_)
        trasportoA_->Ridimensiona(colonne, righe);
}

// --- Connection lifecycle ---

std::optional<Connessione> Sessione::Scegli(const QString& nome, QString& errore)
{
    std::optional<Connessione> record = Connessione::Leggi(settings_, nome);
    if (!record) {
        errore = QStringLiteral("connessione \u00ab") + nome + QStringLiteral("\u00bb non trovata");
        Avviso(errore);
        return std::nullopt;
    }
    if (tentativo_)
        Annulla();
    if (trasportoA_)
        Chiudi(QStringLiteral("disconnesso"));
    emit Scelta(nome);
    return record;
}

std::optional<QString> Sessione::Connetti(const QString& nome)
{
    QString errore;
    const std::optional<Connessione> record = Scegli(nome, errore);
    if (!record)
        return errore;
    return Apri(*record);
}

void Sessione::Avvia(const QString& nome)
{
    QString errore;
    const std::optional<Connessione> record = Scegli(nome, errore);
    if (!record) {
        emit Concluso(errore);
        return;
    }
    Avvia(*record);
}

void Sessione::Collega(ITrasporto& trasporto, const std::shared_ptr<Cancello>& cancello)
{
    trasporto.SetRicevuti([cancello](const char* dati, int numero) {
        std::lock_guard guardia(cancello->Blocco);
        if (!cancello->Destinataria)
            return;
        if (cancello->Prima) {
            if (cancello->Prima->size() + numero <= TrattenutiMassimi) {
                cancello->Prima->append(dati, numero);
                return;
            }
            Sessione* sessione = cancello->Destinataria;
            const QByteArray prima = *std::exchange(cancello->Prima, std::nullopt);
            sessione->DallaConnessione(prima.constData(), static_cast<int>(prima.size()));
        }
        cancello->Destinataria->DallaConnessione(dati, numero);
    });
    trasporto.SetChiuso([cancello](const QString& motivo) {
        std::lock_guard guardia(cancello->Blocco);
        cancello->Motivo = motivo;
        cancello->Finita.store(true, std::memory_order_release);
        Sessione* sessione = cancello->Destinataria;
        if (!sessione)
            return;
        const std::uint64_t tentativo = cancello->Tentativo;
        // Posted with the session as context: dropped if the session is gone by then.
        QMetaObject::invokeMethod(
            sessione, [sessione, tentativo, motivo] { sessione->Perso(tentativo, motivo); }, Qt::QueuedConnection);
    });
}

void Sessione::ChiudiCancello(const std::shared_ptr<Cancello>& cancello)
{
    if (!cancello)
        return;
    // Waits for a callback in progress: after this no chunk of that transport reaches the session.
    std::lock_guard guardia(cancello->Blocco);
    cancello->Destinataria = nullptr;
}

std::optional<QString> Sessione::Apri(const Connessione& record)
{
    if (std::optional<QString> errore = Inizia(record, false))
        return errore;
    return Concludi();
}

void Sessione::Avvia(const Connessione& record)
{
    const QStringList fuori = record.DaConfermare();
    if (!fuori.isEmpty() && conferma_) {
        QPointer<Sessione> io(this);
        conferma_(record, fuori, [io, record, fuori](bool accettata) {
            if (!io)
                return;
            if (!accettata) {
                const QString messaggio =
                    record.Tipo == Tipi::Locale
                        ? QStringLiteral("shell locale \u00ab") + record.Nome +
                              QStringLiteral("\u00bb non accettata: connessione annullata")
                        : QStringLiteral("opzioni ssh di \u00ab") + record.Nome +
                              QStringLiteral("\u00bb non accettate: connessione annullata");
                io->Avviso(messaggio);
                emit io->Concluso(messaggio);
                return;
            }
            Connessione propria = record;
            propria.DaAssistente = false;
            try {
                Connessione::Accetta(io->settings_, record.Nome);
                FLog::Info(QStringLiteral("[%1] \u00ab").arg(io->id_) + record.Nome
                           + QStringLiteral("\u00bb accettata dall'utente: ") + fuori.join(u' '));
            } catch (const std::exception& errore) {
                // Accepted for this connect all the same; the question comes again next time.
                FLog::Error(QStringLiteral("[%1] impostazioni non salvate").arg(io->id_), errore);
            }
            io->Avvia(propria);
        });
        return;
    }
    if (std::optional<QString> errore = Inizia(record, true))
        emit Concluso(errore);
}

std::optional<QString> Sessione::DaAccettare(const Connessione& record)
{
    const QStringList fuori = record.DaConfermare();
    if (fuori.isEmpty())
        return std::nullopt;
    if (record.Tipo == Tipi::Locale)
        return QStringLiteral("\u00ab") + record.Nome
               + QStringLiteral("\u00bb e' una shell locale scritta dall'assistente da accettare prima, "
                                "connettendola da sola: ")
               + fuori.join(u' ');
    return QStringLiteral("\u00ab") + record.Nome
           + QStringLiteral("\u00bb ha opzioni ssh scritte dall'assistente da accettare prima, connettendola da "
                            "sola: ")
           + fuori.join(u' ');
}

std::optional<QString> Sessione::Inizia(const Connessione& record, bool avvisa)
{
    if (!riprova_)
        FermaRiconnessione();
    if (tentativo_)
        Annulla();
    ImpostaModelloB(nullptr);
    // One transport at a time: a caller that did not close the former one gets it closed here.
    if (trasportoA_)
        Chiudi(QStringLiteral("disconnesso"));
    // Before the first byte of the new connection: a full-screen program of the former one (the alternate
    // screen, the cursor hidden, mouse reports on) would otherwise go on shaping this one.
    modello_->ReimpostaModi();
    const QString nome = record.Nome;
    if (const std::optional<QString> rifiuto = DaAccettare(record)) {
        Avviso(*rifiuto);
        return rifiuto;
    }
    auto tentativo = std::make_unique<Tentativo>();
    tentativo->Record = record;
    tentativo->Avvisa = avvisa;
    try {
        tentativo->Trasporto = record.Crea(id_);
        ITrasporto& trasporto = *tentativo->Trasporto;
        auto cancello = std::make_shared<Cancello>();
        cancello->Destinataria = this;
        cancello->Tentativo = ++tentativi_;
        tentativo->Varco = cancello;
        // Decided before the transport's thread starts, so the very first chunk is treated alike.
        convertiLf_.store(record.Lf && !trasporto.Interattivo());
        convertiCr_.store(record.Cr && !trasporto.Interattivo());
        ultimoCr_ = false;
        Collega(trasporto, cancello);
        Accoda(trasporto, *cancello);
        // Answers to the very first chunk go out too: the model may answer as soon as Apri starts reading.
        Rispondi(cancello->Coda.get());
        trasporto.Ridimensiona(colonneVista_, righeVista_);
        FLog::Info(QStringLiteral("[%1] apro \u00ab").arg(id_) + nome + QStringLiteral("\u00bb: ") + record.Riassunto());
        // Emptied now rather than after Apri: what arrives while Apri returns belongs to this connection.
        // Kept across a reconnection: what came before the loss is still unread.
        if (!riprova_)
            uscita_->Svuota();
        RegistroAutomatico(record);
        Lancia(*tentativo);
    } catch (const std::exception& errore) {
        Scarta(tentativo->Trasporto, tentativo->Varco);
        const QString messaggio = QString::fromUtf8(errore.what());
        Avviso(messaggio);
        FLog::Error(QStringLiteral("[%1] \u00ab").arg(id_) + nome + QStringLiteral("\u00bb: ") + messaggio);
        return messaggio;
    }
    tentativo_ = std::move(tentativo);
    Conta(avvisa);
    return std::nullopt;
}

void Sessione::MostraTrattenuti(Cancello& cancello)
{
    std::lock_guard guardia(cancello.Blocco);
    if (!cancello.Prima)
        return;
    const QByteArray prima = *std::exchange(cancello.Prima, std::nullopt);
    if (!prima.isEmpty() && cancello.Destinataria)
        DallaConnessione(prima.constData(), static_cast<int>(prima.size()));
}

void Sessione::Lancia(Tentativo& tentativo)
{
    tentativo.Cronometro.start();
    Tentativo* corrente = &tentativo;
    const std::shared_ptr<Cancello> cancello = tentativo.Varco;
    const std::uint64_t numero = cancello->Tentativo;
    tentativo.Filo = std::thread([corrente, cancello, numero] {
        FONDA::FTools::NomeThread("NIVARA apertura");
        try {
            corrente->Aperto = corrente->Trasporto->Apri();
            // A bridge's B only once A is open (an ended attempt has woken both: B returns at once).
            if (corrente->Aperto && corrente->TrasportoB)
                corrente->ApertoB = corrente->TrasportoB->Apri();
        } catch (const std::exception& errore) {
            corrente->Eccezione = QString::fromUtf8(errore.what());
        } catch (...) {
            corrente->Eccezione = QStringLiteral("errore sconosciuto nell'apertura");
        }
        // Posted with the session as context, through the gate: nothing reaches a session that is gone.
        std::lock_guard guardia(cancello->Blocco);
        if (Sessione* sessione = cancello->Destinataria)
            QMetaObject::invokeMethod(
                sessione, [sessione, numero] { sessione->Finito(numero); }, Qt::QueuedConnection);
    });
}

void Sessione::Conta(bool avvisa)
{
    if (!secondi_) {
        secondi_ = new QTimer(this);
        secondi_->setInterval(1000);
        connect(secondi_, &QTimer::timeout, this, &Sessione::SecondiTentativo);
    }
    secondi_->start();
    SecondiTentativo();
    if (avvisa)
        emit Cambiata();
}

void Sessione::SecondiTentativo()
{
    if (!tentativo_)
        return;
    const Connessione& record = tentativo_->Record;
    QString nome = record.Nome.isEmpty() ? record.Riassunto() : record.Nome;
    if (tentativo_->RecordB)
        nome += QStringLiteral(" \u21c4 ") + tentativo_->RecordB->Nome;
    Stato(QStringLiteral("connessione a \u00ab") + nome + QStringLiteral("\u00bb in corso (%1 s)")
                                                            .arg(tentativo_->Cronometro.elapsed() / 1000));
}

void Sessione::Finito(std::uint64_t tentativo)
{
    // A report of an attempt already concluded, cancelled or replaced changes nothing.
    if (tentativo_ && tentativo_->Varco->Tentativo == tentativo)
        Concludi();
}

void Sessione::Smonta()
{
    std::unique_ptr<Tentativo> tentativo = std::move(tentativo_);
    if (secondi_)
        secondi_->stop();
    if (!tentativo)
        return;
    // Woken at once; then its thread ends, and the transport closes as after any failed Apri.
    tentativo->Trasporto->Annulla();
    if (tentativo->TrasportoB)
        tentativo->TrasportoB->Annulla();
    if (tentativo->Filo.joinable())
        tentativo->Filo.join();
    if (tentativo->RecordB)
        ScartaPonte(*tentativo);
    else
        Scarta(tentativo->Trasporto, tentativo->Varco);
}

void Sessione::Scarta(std::unique_ptr<ITrasporto>& trasporto, const std::shared_ptr<Cancello>& cancello)
{
    FermaCoda(cancello);
    if (trasporto)
        trasporto->Chiudi();
    Rispondi(nullptr);
    TogliCoda(cancello);
    ChiudiCancello(cancello);
    trasporto.reset();
    convertiLf_.store(false);
    convertiCr_.store(false);
}

void Sessione::Accoda(ITrasporto& trasporto, Cancello& cancello)
{
    ITrasporto* scrive = &trasporto;
    Cancello* varco = &cancello; // outlives its queue
    const int id = id_;
    // Once per connection: after the first failure nothing more is written, so a peer that went away
    // mid-flood costs one line, not one per chunk or keystroke.
    cancello.Coda = std::make_unique<CodaInvio>(
        [scrive](const char* dati, int numero) { return scrive->Invia(dati, numero); },
        [scrive, varco, id] { InvioFallito(*varco, id, scrive->Errore()); }, "NIVARA invio");
    cancello.Coda->Subito([scrive](const char* dati, int numero) { return scrive->InviaSubito(dati, numero); });
}

void Sessione::InvioFallito(Cancello& cancello, int id, const QString& motivo)
{
    if (!cancello.Detto.exchange(true))
        FLog::Warning(QStringLiteral("[%1] invio non riuscito: ").arg(id) + motivo);
}

void Sessione::FermaCoda(const std::shared_ptr<Cancello>& cancello)
{
    if (cancello && cancello->Coda)
        cancello->Coda->Ferma();
}

void Sessione::TogliCoda(const std::shared_ptr<Cancello>& cancello)
{
    if (!cancello || !cancello->Coda)
        return;
    const std::int64_t scartate = cancello->Coda->RisposteScartate();
    cancello->Coda.reset();
    if (scartate > 0)
        FLog::Warning(QStringLiteral("[%1] %2 risposte del terminale scartate: la connessione non le leggeva")
                          .arg(id_)
                          .arg(scartate));
}

void Sessione::Annulla()
{
    const bool aspettava = InRiconnessione();
    FermaRiconnessione();
    if (!tentativo_) {
        if (aspettava) {
            const QString testo = QStringLiteral("connessione annullata");
            Stato(testo);
            Nota(testo);
            emit Cambiata();
        }
        return;
    }
    const QString nome = tentativo_->Record.Nome;
    const bool avvisa = tentativo_->Avvisa;
    Smonta();
    const QString testo = QStringLiteral("connessione annullata");
    FLog::Info(QStringLiteral("[%1] \u00ab").arg(id_) + nome + QStringLiteral("\u00bb ") + testo);
    Stato(testo);
    Nota(testo);
    emit Cambiata();
    if (avvisa)
        emit Concluso(testo);
}

std::optional<QString> Sessione::Concludi()
{
    std::unique_ptr<Tentativo> tentativo = std::move(tentativo_);
    if (secondi_)
        secondi_->stop();
    if (tentativo->Filo.joinable())
        tentativo->Filo.join();
    if (tentativo->RecordB)
        return ConcludiPonte(*tentativo);
    const Connessione& record = tentativo->Record;
    const QString& nome = record.Nome;
    std::unique_ptr<ITrasporto> trasporto = std::move(tentativo->Trasporto);
    const std::shared_ptr<Cancello> cancello = tentativo->Varco;
    const auto fallito = [&](const QString& testo) -> std::optional<QString> {
        RegistroFallito();
        EsitoRiconnessione(*tentativo, false);
        if (tentativo->Avvisa) {
            emit Cambiata();
            emit Concluso(testo);
        }
        return testo;
    };
    if (tentativo->Eccezione) {
        Scarta(trasporto, cancello);
        const QString& messaggio = *tentativo->Eccezione;
        Avviso(messaggio);
        FLog::Error(QStringLiteral("[%1] \u00ab").arg(id_) + nome + QStringLiteral("\u00bb: ") + messaggio);
        return fallito(messaggio);
    }
    if (!tentativo->Aperto) {
        const QString testo = QStringLiteral("non connesso: ") + trasporto->Errore();
        Scarta(trasporto, cancello);
        Avviso(testo);
        FLog::Error(QStringLiteral("[%1] \u00ab").arg(id_) + nome + QStringLiteral("\u00bb ") + testo);
        Stato(QStringLiteral("non connesso"));
        return fallito(testo);
    }

    trasportoA_ = std::move(trasporto);
    cancelloA_ = cancello;
    connessioneA_ = record;
    connessa_.store(true);
    uscita_->Collegata();
    perso_.reset();
    // Only a saved connection is remembered: one opened from its record alone leaves nothing stored.
    if (!nome.isEmpty() && Connessione::Leggi(settings_, nome))
        settings_.Change(QStringLiteral("terminale.ultima"), nome);
    const QString via = trasportoA_->Nome();
    Stato(QStringLiteral("connesso: ") + nome + QStringLiteral(" \u00b7 ") + via);
    Nota(QStringLiteral("connesso a ") + via);
    FLog::Info(QStringLiteral("[%1] connesso: \u00ab").arg(id_) + nome + QStringLiteral("\u00bb ") + via);
    ParlaAvviso(QStringLiteral("connesso a ") + nome);
    EsitoRiconnessione(*tentativo, true);
    MostraTrattenuti(*cancello);
    // A log the record started has its connection now: a later attempt that fails does not end it.
    registroAutomatico_ = false;
    emit Cambiata();
    emit Aperta();
    if (tentativo->Avvisa)
        emit Concluso(std::nullopt);
    return std::nullopt;
}

void Sessione::Perso(std::uint64_t tentativo, const QString& motivo)
{
    // A connection lost before its attempt was concluded here is taken first, then lost as any other.
    if (tentativo_ && tentativo_->Varco->Tentativo == tentativo)
        Concludi();
    // Only the connection that reported the loss is closed: a report from an attempt that failed,
    // or from a connection the user has already closed or replaced, changes nothing.
    if (!trasportoA_ || !cancelloA_ || cancelloA_->Tentativo != tentativo)
        return;
    FLog::Warning(QStringLiteral("[%1] \u00ab").arg(id_) + connessioneA_->Nome + QStringLiteral("\u00bb: ") + motivo);
    // Known before Chiudi tells of the change, so that the title and the status show the loss at once.
    perso_ = Perdita{connessioneA_->Nome, motivo};
    const Connessione record = *connessioneA_;
    Chiudi(motivo);
    DopoPerdita(record);
}

void Sessione::ChiudiInsieme(ITrasporto* a, ITrasporto* b)
{
    if (a && b) {
        // A bridge: each side's reading thread may be stuck sending to the other, which only
        // that other's close wakes; closed one after the other, the first close could wait for ever
        // for its own reading thread. Closed at the same time, each wakes the other's sender.
        std::thread altro([a] { a->Chiudi(); });
        b->Chiudi();
        altro.join();
        return;
    }
    if (a)
        a->Chiudi();
    if (b)
        b->Chiudi();
}

void Sessione::ChiudiTrasporti()
{
    std::unique_ptr<ITrasporto> a = std::move(trasportoA_);
    std::unique_ptr<ITrasporto> b = std::move(trasportoB_);
    // Before the send queue goes: the transfer writes to it.
    FermaTrasferimento(true);
    convertiLf_.store(false);
    convertiCr_.store(false);
    connessa_.store(false);
    FermaCoda(cancelloA_);
    // The reading threads are over once both transports are closed; only then are the gates,
    // which a callback holds while it runs, taken. A write in progress is woken by the close.
    ChiudiInsieme(a.get(), b.get());
    if (svuotaPonte_.joinable())
        svuotaPonte_.join();
    Rispondi(nullptr);
    TogliCoda(cancelloA_);
    ChiudiCancello(cancelloA_);
    ChiudiCancello(cancelloB_);
    cancelloA_.reset();
    cancelloB_.reset();
    a.reset();
    b.reset();
    connessioneB_.reset();
}

void Sessione::Chiudi(const QString& motivo)
{
    if (tentativo_)
        Annulla();
    if (!trasportoA_)
        return;
    ChiudiTrasporti();
    // A read of the assistant waiting on this connection ends now, with the reason.
    uscita_->Scollegata(motivo);
    FermaTimerPonte();
    const QString nome = connessioneA_ ? connessioneA_->Nome : QString();
    FLog::Info(QStringLiteral("[%1] chiusa \u00ab").arg(id_) + nome + QStringLiteral("\u00bb: ") + motivo);
    if (!motivo.startsWith(QLatin1String("disconnesso")) && motivo != QLatin1String("terminale chiuso"))
        ParlaAvviso(QStringLiteral("connessione ") + nome + QStringLiteral(" persa"));
    connessioneA_.reset();
    Stato(motivo);
    Nota(motivo);
    emit Cambiata();
}

void Sessione::Termina()
{
    FermaRiconnessione();
    if (tentativo_)
        Annulla();
    if (trasportoA_)
        Chiudi(QStringLiteral("terminale chiuso"));
    // An assistant's read waiting on this terminal answers now instead of at its time limit.
    uscita_->Chiudi();
}

// --- Data paths ---

void Sessione::DallaConnessione(const char* dati, int numero)
{
    if (!dati || numero < 1)
        return;
    if (deviato_.load(std::memory_order_acquire) && (numero = Devia(dati, numero)) < 1)
        return;
    if (TrasferimentoFile::InizioZmodem(dati, numero, primaZmodem_) && (numero = Zmodem(dati, numero)) < 1)
        return;
    // A device whose lines end with CR alone (cr set) is read as lines, not as one line redrawn.
    if (convertiCr_.load()) {
        bool ultimo = ultimoCrUscita_;
        uscita_->Aggiungi(ConvertiFineRiga(dati, numero, false, true, ultimo));
        ultimoCrUscita_ = ultimo;
    } else {
        uscita_->Aggiungi(dati, numero);
    }
    if (registrando_.load(std::memory_order_relaxed))
        Registra(dati, numero, false);
    lettore_->Aggiungi(dati, numero);
    if (esadecimale_.load()) {
        Dump(QByteArray::fromRawData(dati, numero), true);
        return;
    }
    FTerminale& modello = *modello_;
    const bool lf = convertiLf_.load();
    const bool cr = convertiCr_.load();
    if (!lf && !cr) {
        modello.Ricevi(dati, numero);
        return;
    }
    modello.Ricevi(ConvertiFineRiga(dati, numero, lf, cr, ultimoCr_));
}

QByteArray Sessione::ConvertiLf(const char* dati, int numero, bool& ultimoCr)
{
    return ConvertiFineRiga(dati, numero, true, false, ultimoCr);
}

QByteArray Sessione::ConvertiFineRiga(const char* dati, int numero, bool lf, bool cr, bool& ultimoCr)
{
    QByteArray copia;
    if (!dati || numero < 1)
        return copia;
    copia.reserve(static_cast<qsizetype>(numero) * 2);
    bool dopoCr = ultimoCr;
    for (int i = 0; i < numero; ++i) {
        const char b = dati[i];
        if (b == '\n' && dopoCr && cr) {
            // The line break went out with the CR, perhaps at the end of the previous chunk.
            dopoCr = false;
            continue;
        }
        if (b == '\n' && !dopoCr && lf)
            copia.append('\r');
        copia.append(b);
        if (b == '\r' && cr)
            copia.append('\n'); // at once: the next byte may be long in coming
        dopoCr = b == '\r';
    }
    ultimoCr = dopoCr;
    return copia;
}

void Sessione::DallaTastiera(const QByteArray& dati)
{
    if (Manda(dati) == Esito::Piena)
        Stato(CodaInvio::TestoPiena(rifiutati_));
}

std::int64_t Sessione::RisposteScartate() const
{
    return cancelloA_ && cancelloA_->Coda ? cancelloA_->Coda->RisposteScartate() : 0;
}

qsizetype Sessione::InAttesa() const
{
    return cancelloA_ && cancelloA_->Coda ? cancelloA_->Coda->InAttesa() : 0;
}

void Sessione::Rispondi(CodaInvio* coda)
{
    std::lock_guard guardia(bloccoRisposte_);
    risponde_ = coda;
}

void Sessione::Risposta(const QByteArray& dati)
{
    // As the model wrote it: an answer is no typing, so it gets no Enter translation, no echo and no
    // hex entry, and it waits neither for the UI thread nor for the far end: a peer that asks without
    // reading gets its further answers dropped (counted, and told in the log at the close).
    std::lock_guard guardia(bloccoRisposte_);
    if (risponde_ && !dati.isEmpty())
        (void)risponde_->Rispondi(dati);
}

Sessione::Esito Sessione::Accodati(const QByteArray& dati)
{
    CodaInvio* coda = cancelloA_ ? cancelloA_->Coda.get() : nullptr;
    if (!coda)
        return Esito::NonRiuscito;
    // A far end known to be gone fails the send now, as a write to it would, rather than taking bytes that
    // can never leave.
    if (cancelloA_->Finita.load(std::memory_order_acquire)) {
        motivoInvio_ = cancelloA_->Motivo;
        InvioFallito(*cancelloA_, id_, motivoInvio_);
        return Esito::NonRiuscito;
    }
    switch (coda->Metti(dati, &rifiutati_)) {
    case CodaInvio::Esito::Accodati:
        return Esito::Mandato;
    case CodaInvio::Esito::Piena:
        return Esito::Piena;
    case CodaInvio::Esito::Fallita:
    case CodaInvio::Esito::Ferma:
        break;
    }
    motivoInvio_ = trasportoA_->Errore();
    return Esito::NonRiuscito;
}

Sessione::Esito Sessione::Manda(const QByteArray& dati)
{
    if (!trasportoA_ || !connessioneA_)
        return Esito::NonConnessa;
    if (trasportoB_)
        return Esito::Ponte; // a bridge only listens
    if (dati.isEmpty())
        return Esito::Mandato;
    // An interactive far end echoes and translates by itself: the bytes go as they are.
    if (trasportoA_->Interattivo())
        return MandaGrezzi(dati);
    const QString& invio = connessioneA_->Invio;
    const QByteArray fine = invio == QLatin1String("CR")   ? QByteArray("\r")
                            : invio == QLatin1String("LF") ? QByteArray("\n")
                                                           : QByteArray("\r\n");
    QByteArray uscita;
    uscita.reserve(dati.size() + dati.count('\r'));
    for (const char b : dati) {
        if (b == '\r')
            uscita.append(fine);
        else
            uscita.append(b);
    }
    // The bytes themselves are never logged: they may be a password typed at a prompt. A failed write
    // is logged once, by the queue's thread.
    if (const Esito esito = Accodati(uscita); esito != Esito::Mandato)
        return esito;
    if (registrando_.load(std::memory_order_relaxed))
        Registra(uscita.constData(), uscita.size(), true);
    if (esadecimale_.load()) {
        Dump(uscita, false);
    } else if (connessioneA_->Eco) {
        QString testo = QString::fromUtf8(uscita);
        testo.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        testo.replace(u'\r', u'\n');
        testo.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        Scrivi(testo);
    }
    return Esito::Mandato;
}

Sessione::Esito Sessione::MandaGrezzi(const QByteArray& dati)
{
    if (!trasportoA_ || !connessioneA_)
        return Esito::NonConnessa;
    if (trasportoB_)
        return Esito::Ponte;
    if (dati.isEmpty())
        return Esito::Mandato;
    if (const Esito esito = Accodati(dati); esito != Esito::Mandato)
        return esito;
    if (registrando_.load(std::memory_order_relaxed))
        Registra(dati.constData(), dati.size(), true);
    if (esadecimale_.load())
        Dump(dati, false);
    return Esito::Mandato;
}

void Sessione::Dump(const QByteArray& dati, bool ricevuti)
{
    FTerminale& modello = *modello_;
    int colonne = 80;
    {
        std::lock_guard guardia(modello.Blocco);
        colonne = modello.Colonne();
    }
    const int perRiga = std::clamp((colonne - 29) / 4, 4, 40);
    modello.Ricevi(FONDA::RENDER::Esadecimale::Righe(
        dati.constData(), dati.size(), ricevuti ? QStringLiteral("RX") : QStringLiteral("TX"),
        ricevuti ? QStringLiteral("\x1b[36m") : QStringLiteral("\x1b[33m"), false, 0.0, perRiga));
}

void Sessione::Scrivi(const QString& testo)
{
    modello_->Ricevi(testo);
}

void Sessione::ParlaAvviso(const QString& testo)
{
    const auto voce = Voce();
    if (voce && voce->Avvisi())
        voce->Parla(testo, false);
}

// --- Messages ---

void Sessione::Stato(const QString& testo)
{
    QString riga = QStringLiteral("[%1] ").arg(id_);
    if (nome_)
        riga += *nome_ + QStringLiteral(" \u00b7 ");
    stato_ = riga + testo;
    emit StatoCambiato(stato_);
}

void Sessione::Nota(const QString& testo)
{
    Scrivi(QStringLiteral("\r\n\x1b[37m[") + testo + QStringLiteral("]\x1b[0m\r\n"));
}

void Sessione::Avviso(const QString& testo)
{
    Stato(testo);
    Scrivi(QStringLiteral("\r\n\x1b[31m[") + testo + QStringLiteral("]\x1b[0m\r\n"));
}

void Sessione::ImpostaEsadecimale(bool esadecimale)
{
    if (esadecimale_.load() == esadecimale)
        return;
    esadecimale_.store(esadecimale);
    Nota(esadecimale ? QStringLiteral("vista esadecimale") : QStringLiteral("vista testo"));
    emit Cambiata();
}

QString Sessione::TitoloAutomatico() const
{
    if (trasportoA_ && connessioneA_) {
        if (trasportoB_ && connessioneB_)
            return connessioneA_->Nome + QStringLiteral(" \u21c4 ") + connessioneB_->Nome;
        return connessioneA_->Nome;
    }
    if (perso_)
        return perso_->Nome;
    return QStringLiteral("Terminale %1").arg(id_);
}

void Sessione::Rinomina(const QString& testo)
{
    // One line: a line break or other control character in a name (the assistant can send any) would split
    // the tab title, the session list given to the assistant and the log line; each becomes a space.
    QString riga = testo;
    for (QChar& c : riga)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    const QString pulito = riga.trimmed();
    nome_ = pulito.isEmpty() ? std::nullopt : std::optional<QString>(pulito);
    FLog::Info(QStringLiteral("[%1] nome: ").arg(id_) + nome_.value_or(QStringLiteral("(automatico)")));
    if (!trasportoA_)
        Stato(perso_ ? perso_->Motivo : QStringLiteral("non connesso"));
    emit Cambiata();
}

void Sessione::Pulisci()
{
    Scrivi(QStringLiteral("\x1b[3J\x1b[2J\x1b[H"));
}

void Sessione::ReimpostaTerminale()
{
    modello_->ReimpostaModi();
    Scrivi(QStringLiteral("\x1b[2J\x1b[H"));
}

// --- Process-wide ---

void Sessione::AnnunciaConnessioniCambiate()
{
    EventoConnessioni()();
}

int Sessione::SeguiConnessioniCambiate(std::function<void()> gestore)
{
    return EventoConnessioni().Aggiungi(std::move(gestore));
}

void Sessione::LasciaConnessioniCambiate(int numero)
{
    EventoConnessioni().Togli(numero);
}

void Sessione::ImpostaVoce(std::shared_ptr<IVoceSessione> voce)
{
    VoceCondivisa& condivisa = Condivisa();
    std::lock_guard guardia(condivisa.blocco);
    condivisa.voce = std::move(voce);
}

std::shared_ptr<IVoceSessione> Sessione::Voce()
{
    VoceCondivisa& condivisa = Condivisa();
    std::lock_guard guardia(condivisa.blocco);
    return condivisa.voce;
}

} // namespace Nivara
