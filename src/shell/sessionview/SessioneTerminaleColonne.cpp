// The bridge: two saved connections joined inside one session, the traffic of each direction in its column.

#include "shell/session/SessioneTerminale.h"

#include "assistant/capture/UscitaMcp.h"
#include "fonda/tools/FTools.h"
#include "fonda/settings/FSettings.h"
#include "fui/kit/FAva.h"
#include "fui/kit/FBox.h"
#include "fui/log/FLog.h"
#include "shell/look/Marchio.h"
#include "shell/look/TemiColori.h"
#include "terminal/hex/Esadecimale.h"
#include "terminal/model/FTerminale.h"
#include "terminal/view/FTerminaleVista.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>


#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <system_error>
#include <thread>

namespace Nivara {

using FONDA::RENDER::Esadecimale;
using FONDA::RENDER::FTerminale;
using FONDA::RENDER::FTerminaleVista;
using FUI::FLog;

namespace {

const QString VerdeA = QStringLiteral("#2F9E44");
const QString ViolaB = QStringLiteral("#AE3EC9");

// One line of text cut with an ellipsis when the column is narrower than the text.
class TitoloTagliato : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter pittore(this);
        pittore.setPen(palette().color(foregroundRole()));
        pittore.setFont(font());
        const QRect dove = contentsRect();
        pittore.drawText(dove, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, dove.width()));
    }
};

// The 2-unit strip between the columns, in the brand gradient.
class Divisore : public QWidget {
public:
    Divisore() { setFixedWidth(2); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter pittore(this);
        pittore.fillRect(rect(), QBrush(Marchio::Sfumatura(0)));
    }
};

QString Titolo(const Connessione& record, const ITrasporto& trasporto)
{
    return record.Nome + QStringLiteral(" (") + trasporto.Nome() + QStringLiteral(")");
}

} // namespace

// The columns of a bridge, written on a thread of their own ("NIVARA ponte"): a reading thread forwards
// its chunk, formats it, queues it and goes back to reading, instead of waiting while two 10000-line
// models take in the text and the padding. Chunks are written whole (text into their column, padding
// into the other) in the order they were queued from both sides.
//
// A display that falls behind catches up by skipping: a chunk followed in the queue by at least as many
// lines as a column holds (scrollback and screen, as last measured) would be pushed out of both columns
// by them anyway, so it is dropped unwritten. The columns end as if every chunk had been written, a
// flood costs the display at most one column's worth of lines, and the queue stays that small. The
// capture for the assistant still gets every chunk, on the reading thread.
//
// Locks, always taken in this order: mostra_ (held while a chunk is written, and by whoever changes the
// columns), then the session's ponte_.Blocco, then coda_ or a model's lock.
class SessioneTerminale::SchermoPonte {
public:
    struct Pezzo {
        QByteArray Testo;     // direction + formatted text, UTF-8: the capture's bytes
        qsizetype Inizio = 0; // where the formatted text starts
        int Righe = 1;        // lines of the text, and of the padding
        bool DaA = true;
        bool DueColonne = false; // VistaB was there when the chunk was formatted
    };

    explicit SchermoPonte(FTerminale& sinistra) : sinistra_(sinistra) {}
    SchermoPonte(const SchermoPonte&) = delete;
    SchermoPonte& operator=(const SchermoPonte&) = delete;

    ~SchermoPonte()
    {
        {
            std::lock_guard guardia(coda_);
            fine_ = true;
        }
        arrivato_.notify_all();
        if (filo_.joinable())
            filo_.join();
    }

    // From a reading thread: queues the chunk and never waits for the display.
    void Metti(Pezzo pezzo)
    {
        {
            std::lock_guard guardia(coda_);
            righe_ += pezzo.Righe;
            if (pezzo.DueColonne)
                righeDue_ += pezzo.Righe;
            pezzi_.push_back(std::move(pezzo));
            Sfoltisci();
            if (!vivo_) {
                // A thread that went idle has left its loop for good: it set vivo_ under this lock.
                if (filo_.joinable())
                    filo_.join();
                try {
                    filo_ = std::thread([this] {
                        FONDA::FTools::NomeThread("NIVARA ponte");
                        Giro();
                    });
                    vivo_ = true;
                } catch (const std::system_error&) {
                    // No thread to be had: the chunk waits in the queue and the next one tries again.
                }
            }
        }
        // No wake-up: the display looks at the queue on its own (see Giro). Woken for every chunk, it came
        // to the CPU just as the receiver of the forwarded bytes did, and a lone chunk took longer to go
        // through.
    }

    // Until every queued chunk is in the columns (or no thread could be started to write them).
    void Attendi()
    {
        std::unique_lock guardia(coda_);
        svuotata_.wait(guardia, [this] { return (pezzi_.empty() && !occupato_) || !vivo_; });
    }

    // Held, no chunk is being written; the two below need it.
    std::mutex& Blocco() { return mostra_; }
    // Drops what is queued (the columns are about to be cleared).
    void Scarta()
    {
        std::lock_guard guardia(coda_);
        pezzi_.clear();
        righe_ = 0;
        righeDue_ = 0;
        svuotata_.notify_all();
    }
    FTerminale* Destra() const { return destra_; }
    void ImpostaDestra(FTerminale* destra)
    {
        destra_ = destra;
        colonne_[1].store(0); // measured afresh for the next chunk
    }

    // The column count of a model, for the chunk being formatted (under ponte_.Blocco). The model's lock
    // is only tried: while the display is writing into that model, the count it noted right after its
    // previous write serves, so a resize shows from the next chunk or so.
    int Colonne(FTerminale& modello, bool destra)
    {
        std::unique_lock guardia(modello.Blocco, std::try_to_lock);
        if (!guardia.owns_lock() && colonne_[destra].load() <= 0)
            guardia.lock();
        if (guardia.owns_lock())
            Misura(modello, destra);
        return colonne_[destra].load();
    }

private:
    // Under the model's lock.
    void Misura(const FTerminale& modello, bool destra)
    {
        colonne_[destra].store(modello.Colonne());
        capienza_[destra].store(modello.MassimoStorico() + modello.Righe());
    }

    // Under coda_: drops the oldest chunks that what follows them would push out of the columns.
    void Sfoltisci()
    {
        const std::int64_t capienza = std::max(capienza_[0].load(), capienza_[1].load());
        while (pezzi_.size() > 1) {
            const Pezzo& primo = pezzi_.front();
            // A chunk of both columns is pushed out only by chunks of both columns; one of Vista alone
            // by any chunk, since every chunk adds its lines to Vista.
            const std::int64_t dopo = (primo.DueColonne ? righeDue_ : righe_) - primo.Righe;
            if (dopo < capienza)
                break;
            righe_ -= primo.Righe;
            if (primo.DueColonne)
                righeDue_ -= primo.Righe;
            pezzi_.pop_front();
        }
    }

    void Giro()
    {
        using namespace std::chrono_literals;
        std::unique_lock coda(coda_, std::defer_lock);
        std::unique_lock mostra(mostra_, std::defer_lock);
        for (;;) {
            coda.lock();
            // While traffic flows the queue is looked at every few milliseconds, well within a redraw of the
            // views; after a while without any (or when the session goes) the thread ends, and the next
            // chunk starts another.
            const auto riposo = std::chrono::steady_clock::now() + 2s;
            while (pezzi_.empty() && !fine_) {
                if (std::chrono::steady_clock::now() >= riposo) {
                    vivo_ = false;
                    return;
                }
                arrivato_.wait_for(coda, 4ms);
            }
            if (fine_) {
                vivo_ = false;
                return;
            }
            coda.unlock();
            mostra.lock();
            coda.lock();
            if (pezzi_.empty() || fine_) { // dropped meanwhile, or the session is going
                const bool uscire = fine_;
                coda.unlock();
                mostra.unlock();
                if (uscire)
                    return;
                continue;
            }
            Sfoltisci();
            Pezzo pezzo = std::move(pezzi_.front());
            pezzi_.pop_front();
            righe_ -= pezzo.Righe;
            if (pezzo.DueColonne)
                righeDue_ -= pezzo.Righe;
            occupato_ = true;
            coda.unlock();

            Scrivi(pezzo);

            coda.lock();
            occupato_ = false;
            if (pezzi_.empty())
                svuotata_.notify_all();
            coda.unlock();
            mostra.unlock();
        }
    }

    // Under mostra_: the text into its column, as many line breaks into the other; Vista alone without VistaB.
    void Scrivi(const Pezzo& pezzo)
    {
        const char* testo = pezzo.Testo.constData() + pezzo.Inizio;
        const qsizetype lunghezza = pezzo.Testo.size() - pezzo.Inizio;
        FTerminale* destra = pezzo.DueColonne ? destra_ : nullptr;
        if (!destra) {
            sinistra_.Ricevi(testo, lunghezza);
            Annota(sinistra_, false);
            return;
        }
        FTerminale& suo = pezzo.DaA ? sinistra_ : *destra;
        FTerminale& altro = pezzo.DaA ? *destra : sinistra_;
        suo.Ricevi(testo, lunghezza);
        const qsizetype vuote = 2 * qsizetype(pezzo.Righe);
        while (vuote_.size() < vuote)
            vuote_ += QByteArrayLiteral("\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
        altro.Ricevi(vuote_.constData(), vuote);
        Annota(sinistra_, false);
        Annota(*destra, true);
    }

    // After a write: the model's size, for the chunks formatted while the display holds its lock.
    void Annota(FTerminale& modello, bool destra)
    {
        std::unique_lock guardia(modello.Blocco, std::try_to_lock);
        if (guardia.owns_lock())
            Misura(modello, destra);
    }

    FTerminale& sinistra_;
    FTerminale* destra_ = nullptr; // VistaB's model; under mostra_
    QByteArray vuote_;             // line breaks for the padding, only grown; display thread only

    std::mutex mostra_;
    std::mutex coda_;
    std::condition_variable arrivato_;
    std::condition_variable svuotata_;
    std::deque<Pezzo> pezzi_;
    std::int64_t righe_ = 0;    // lines of the queued chunks
    std::int64_t righeDue_ = 0; // of those of both columns
    bool occupato_ = false;     // a chunk taken from the queue is being written
    bool vivo_ = false;         // filo_ is running Giro
    bool fine_ = false;
    std::thread filo_;

    // Last seen column counts and line capacities of Vista (0) and VistaB (1). A capacity not yet
    // measured drops nothing.
    std::atomic<int> colonne_[2] = {0, 0};
    std::atomic<std::int64_t> capienza_[2] = {INT_MAX, 0};
};

namespace {

// A column of the bridge; what it is given runs before its view goes (the display lets go of the model).
class ColonnaVista : public QWidget {
public:
    explicit ColonnaVista(std::function<void()> allaFine) : allaFine_(std::move(allaFine)) {}
    ~ColonnaVista() override
    {
        if (allaFine_)
            allaFine_();
    }

private:
    std::function<void()> allaFine_;
};

} // namespace

QString SessioneTerminale::Byte(std::int64_t numero)
{
    if (numero < 10000)
        return QString::number(numero) + QStringLiteral(" B");
    if (numero < 10000000)
        return QLocale().toString(static_cast<double>(numero) / 1024.0, 'f', 1) + QStringLiteral(" kB");
    return QLocale().toString(static_cast<double>(numero) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

void SessioneTerminale::CollegaPonte(ITrasporto& trasporto, ITrasporto* altro, bool daA,
                                     const std::shared_ptr<Cancello>& cancello)
{
    // Released with the transport, after its reading thread has ended: by then the display has written
    // all that this side sent, so what the session writes next (the closing notice) follows the traffic.
    class Scia {
    public:
        explicit Scia(std::weak_ptr<SchermoPonte> schermo) : schermo_(std::move(schermo)) {}
        Scia(const Scia&) = delete;
        Scia& operator=(const Scia&) = delete;
        ~Scia()
        {
            if (const auto schermo = schermo_.lock())
                schermo->Attendi();
        }

    private:
        std::weak_ptr<SchermoPonte> schermo_;
    };
    auto scia = std::make_shared<Scia>(SchermoDelPonte());

    // The other side outlives this callback: both transports are closed, which ends their reading
    // threads, before either is released.
    trasporto.SetRicevuti([cancello, altro, daA, scia](const char* dati, int numero) {
        (void)scia;
        std::lock_guard guardia(cancello->Blocco);
        if (!cancello->Sessione)
            return;
        // A failed forward (the other side not open yet, or gone) is ignored: the chunk is still shown.
        (void)altro->Invia(dati, numero);
        cancello->Sessione->Traffico(dati, numero, daA);
    });
    trasporto.SetChiuso([cancello, daA](const QString& motivo) {
        std::lock_guard guardia(cancello->Blocco);
        SessioneTerminale* sessione = cancello->Sessione;
        if (!sessione)
            return;
        const std::uint64_t tentativo = cancello->Tentativo;
        const QString testo = (daA ? QStringLiteral("A: ") : QStringLiteral("B: ")) + motivo;
        QMetaObject::invokeMethod(
            sessione, [sessione, tentativo, testo] { sessione->PersoPonte(tentativo, testo); },
            Qt::QueuedConnection);
    });
}

void SessioneTerminale::PersoPonte(std::uint64_t tentativo, const QString& motivo)
{
    // A report from a bridge that is already closed or replaced closes nothing.
    if (!trasportoA_ || !trasportoB_ || !cancelloA_ || cancelloA_->Tentativo != tentativo)
        return;
    Chiudi(motivo);
}

std::optional<QString> SessioneTerminale::ApriPonte(const QString& nomeA, const QString& nomeB)
{
    if (QString::compare(nomeA, nomeB, Qt::CaseInsensitive) == 0)
        return QStringLiteral("A e B devono essere due connessioni diverse");

    std::unique_ptr<ITrasporto> a;
    std::unique_ptr<ITrasporto> b;
    std::shared_ptr<Cancello> cancelloA;
    std::shared_ptr<Cancello> cancelloB;
    // Both closed together first (their reading threads end), then the gates: see ChiudiInsieme.
    const auto rilascia = [&] {
        ChiudiInsieme(a.get(), b.get());
        ChiudiCancello(cancelloA);
        ChiudiCancello(cancelloB);
        a.reset();
        b.reset();
    };
    std::optional<Connessione> recordA;
    std::optional<Connessione> recordB;
    try {
        recordA = Connessione::Leggi(settings_, nomeA);
        recordB = Connessione::Leggi(settings_, nomeB);
        if (!recordA || !recordB)
            return QStringLiteral("connessione \u00ab") + (!recordA ? nomeA : nomeB)
                   + QStringLiteral("\u00bb non trovata");

        if (trasportoA_)
            Chiudi(QStringLiteral("disconnesso"));
        UnaColonna();

        a = recordA->Crea();
        b = recordB->Crea();
        a->Ridimensiona(colonneVista_, righeVista_);
        b->Ridimensiona(colonneVista_, righeVista_);

        {
            std::lock_guard guardia(ponte_.Blocco);
            ponte_.DaAaB.store(0);
            ponte_.DaBaA.store(0);
            ponte_.UltimoPezzo = -1;
            ponte_.Cronometro.restart();
        }
        convertiLf_.store(false);
        ultimoCr_ = false;

        const std::uint64_t tentativo = ++tentativi_;
        cancelloA = std::make_shared<Cancello>();
        cancelloA->Sessione = this;
        cancelloA->Tentativo = tentativo;
        cancelloB = std::make_shared<Cancello>();
        cancelloB->Sessione = this;
        cancelloB->Tentativo = tentativo;
        CollegaPonte(*a, b.get(), true, cancelloA);
        CollegaPonte(*b, a.get(), false, cancelloB);

        FLog::Info(QStringLiteral("[%1] ponte \u00ab").arg(id_) + recordA->Nome + QStringLiteral("\u00bb \u21c4 \u00ab")
                   + recordB->Nome + QStringLiteral("\u00bb"));

        const auto fallito = [&](const QString& testo) {
            rilascia();
            Avviso(testo);
            FLog::Error(QStringLiteral("[%1] ponte ").arg(id_) + testo);
            return testo;
        };
        if (!a->Apri())
            return fallito(QStringLiteral("A non connessa: ") + a->Errore());
        if (!b->Apri())
            return fallito(QStringLiteral("B non connessa: ") + b->Errore());
    } catch (const std::exception& errore) {
        rilascia();
        const QString messaggio = QString::fromUtf8(errore.what());
        Avviso(messaggio);
        return messaggio;
    }

    const QString titoloA = Titolo(*recordA, *a);
    const QString titoloB = Titolo(*recordB, *b);
    trasportoA_ = std::move(a);
    connessioneA_ = recordA;
    cancelloA_ = cancelloA;
    trasportoB_ = std::move(b);
    connessioneB_ = recordB;
    cancelloB_ = cancelloB;
    connessa_.store(true);
    // Directly: the switch itself is no news to announce.
    esadecimale_.store(true);
    uscita_->Svuota();
    StatoComandi();

    DueColonne(titoloA, titoloB);

    if (!ponte_.Timer) {
        ponte_.Timer = new QTimer(this);
        ponte_.Timer->setInterval(500);
        connect(ponte_.Timer, &QTimer::timeout, this, [this] { StatoPonte(); });
    }
    ponte_.Timer->start();
    StatoPonte();
    emit Cambiata(this);
    return std::nullopt;
}

QWidget* SessioneTerminale::ColonnaPonte(const QString& titolo, const QString& colore, FTerminaleVista* vista,
                                         const QString& nome)
{
    auto* testo = new TitoloTagliato(titolo);
    testo->setObjectName(nome);
    QFont carattere = testo->font();
    carattere.setWeight(QFont::DemiBold);
    testo->setFont(carattere);
    QPalette tavolozza = testo->palette();
    tavolozza.setColor(QPalette::WindowText, QColor(colore));
    testo->setPalette(tavolozza);
    FUI::FBox* barra = FUI::FAva::Bar(testo, true, QStringLiteral("Bar"), QStringLiteral("Border"));
    barra->SetPadding(QMargins(8, 3, 8, 3));

    // The display lets go of the view's model before the column takes the view with it.
    auto* colonna = new ColonnaVista([schermo = std::weak_ptr<SchermoPonte>(SchermoDelPonte()),
                                      modello = &vista->Terminale()] {
        if (const auto vivo = schermo.lock()) {
            std::lock_guard mostra(vivo->Blocco());
            if (vivo->Destra() == modello)
                vivo->ImpostaDestra(nullptr);
        }
    });
    auto* pila = new QVBoxLayout(colonna);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(0);
    pila->addWidget(barra);
    pila->addWidget(vista, 1);
    return colonna;
}

void SessioneTerminale::DueColonne(const QString& titoloA, const QString& titoloB)
{
    UnaColonna();
    auto* nuova = new FTerminaleVista(RigheStorico);
    nuova->ImpostaFamiglia(vista_->Famiglia());
    nuova->ImpostaCorpo(vista_->Corpo());
    TemiColori::Applica(nuova->Terminale(),
                        TemiColori::Trova(settings_.GetString(QStringLiteral("terminale.colori"),
                                                              TemiColori::ComeLaFinestra)));

    while (QLayoutItem* elemento = griglia_->takeAt(0))
        delete elemento;
    griglia_->addWidget(ColonnaPonte(QStringLiteral("A \u2192 B   ") + titoloA, VerdeA, vista_,
                                     QStringLiteral("titoloA")),
                        0, 0);
    griglia_->addWidget(new Divisore(), 0, 1);
    griglia_->addWidget(ColonnaPonte(QStringLiteral("B \u2192 A   ") + titoloB, ViolaB, nuova,
                                     QStringLiteral("titoloB")),
                        0, 2);
    griglia_->setColumnStretch(0, 1);
    griglia_->setColumnStretch(1, 0);
    griglia_->setColumnStretch(2, 1);
    griglia_->setColumnMinimumWidth(1, 2);
    vista_->show();
    const auto schermo = SchermoDelPonte();
    {
        std::lock_guard mostra(schermo->Blocco());
        std::lock_guard guardia(ponte_.Blocco);
        // What is still queued would go into the clear: dropped. Chunks formatted from here on see both columns.
        schermo->Scarta();
        Scrivi(QStringLiteral("\x1b[3J\x1b[2J\x1b[H"));
        vistaB_ = nuova;
        schermo->ImpostaDestra(&nuova->Terminale());
    }
    nuova->installEventFilter(this);
}

bool SessioneTerminale::RotellaPonte(QWheelEvent* evento)
{
    if (!vistaB_)
        return false;
    const int righe = static_cast<int>(std::lround(evento->angleDelta().y() / 120.0 * 3));
    vista_->Sfoglia(righe);
    vistaB_->Sfoglia(righe);
    evento->accept();
    return true;
}

std::shared_ptr<SessioneTerminale::SchermoPonte> SessioneTerminale::SchermoDelPonte()
{
    std::lock_guard guardia(ponte_.Blocco);
    if (!schermoPonte_)
        schermoPonte_ = std::make_shared<SchermoPonte>(vista_->Terminale());
    return schermoPonte_;
}

void SessioneTerminale::Traffico(const char* dati, int numero, bool daA)
{
    if (!dati || numero < 1)
        return;
    // "A→B " or "B→A " and the formatted text, in one buffer: the capture takes it all, the column the text.
    static constexpr QByteArrayView VersoB("A\xE2\x86\x92" "B ");
    static constexpr QByteArrayView VersoA("B\xE2\x86\x92" "A ");
    const QByteArrayView verso = daA ? VersoB : VersoA;
    QByteArray testo;
    {
        std::lock_guard guardia(ponte_.Blocco);
        if (!schermoPonte_)
            schermoPonte_ = std::make_shared<SchermoPonte>(vista_->Terminale());
        SchermoPonte& schermo = *schermoPonte_;
        const std::int64_t ora = ponte_.Cronometro.isValid() ? ponte_.Cronometro.nsecsElapsed() : 0;
        const bool conTempo = ponte_.UltimoPezzo >= 0;
        const double millisecondi = conTempo ? static_cast<double>(ora - ponte_.UltimoPezzo) / 1e6 : 0.0;
        ponte_.UltimoPezzo = ora;
        (daA ? ponte_.DaAaB : ponte_.DaBaA).fetch_add(numero);

        FTerminale* destra = vistaB_ ? &vistaB_->Terminale() : nullptr;
        int larghezza = schermo.Colonne(vista_->Terminale(), false);
        if (destra)
            larghezza = std::min(larghezza, schermo.Colonne(*destra, true));
        const bool esadecimale = esadecimale_.load();
        const int perRiga = Esadecimale::PerRiga(larghezza, esadecimale);
        const QByteArrayView colore = daA ? QByteArrayView("\x1b[32m") : QByteArrayView("\x1b[35m");
        const int righe = std::max(1, (numero + perRiga - 1) / perRiga);
        // Room for the whole text at once: a row is at most the 23-cell header, four cells a byte and
        // its colour changes; the text layout takes up to three UTF-8 bytes a byte.
        testo.reserve(verso.size() + 64 + qsizetype(righe) * (64 + 4 * qsizetype(perRiga)) + 3 * qsizetype(numero));
        testo.append(verso);
        const QTime adesso = QTime::currentTime();
        if (esadecimale)
            Esadecimale::RigheUtf8(testo, dati, numero, {}, colore, conTempo, millisecondi, perRiga, adesso);
        else
            Esadecimale::TestoUtf8(testo, dati, numero, colore, conTempo, millisecondi, perRiga, adesso);
        schermo.Metti({testo, verso.size(), righe, daA, destra != nullptr});
    }
    uscita_->Aggiungi(testo);
}

void SessioneTerminale::StatoPonte()
{
    if (!trasportoB_ || !connessioneA_ || !connessioneB_)
        return;
    Stato(QStringLiteral("ponte ") + connessioneA_->Nome + QStringLiteral(" \u21c4 ") + connessioneB_->Nome
          + QStringLiteral(" \u00b7 A\u2192B ") + Byte(ponte_.DaAaB.load()) + QStringLiteral(" \u00b7 B\u2192A ")
          + Byte(ponte_.DaBaA.load()));
}

} // namespace Nivara
