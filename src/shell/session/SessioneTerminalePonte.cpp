// The bridge: two saved connections joined inside one session, the traffic of each direction in its column.

#include "shell/session/SessioneTerminale.h"

#include "assistant/capture/UscitaMcp.h"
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
#include <cmath>
#include <exception>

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
    // The other side outlives this callback: both transports are closed, which ends their reading
    // threads, before either is released.
    trasporto.SetRicevuti([cancello, altro, daA](const char* dati, int numero) {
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

    auto* colonna = new QWidget();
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
    Scrivi(QStringLiteral("\x1b[3J\x1b[2J\x1b[H"));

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
    {
        std::lock_guard guardia(ponte_.Blocco);
        vistaB_ = nuova;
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

void SessioneTerminale::Traffico(const char* dati, int numero, bool daA)
{
    if (!dati || numero < 1)
        return;
    QString testo;
    {
        std::lock_guard guardia(ponte_.Blocco);
        const std::int64_t ora = ponte_.Cronometro.isValid() ? ponte_.Cronometro.nsecsElapsed() : 0;
        const bool conTempo = ponte_.UltimoPezzo >= 0;
        const double millisecondi = conTempo ? static_cast<double>(ora - ponte_.UltimoPezzo) / 1e6 : 0.0;
        ponte_.UltimoPezzo = ora;
        (daA ? ponte_.DaAaB : ponte_.DaBaA).fetch_add(numero);

        FTerminale& sinistra = vista_->Terminale();
        FTerminale* destra = vistaB_ ? &vistaB_->Terminale() : nullptr;
        int larghezza = 0;
        {
            std::lock_guard bloccoModello(sinistra.Blocco);
            larghezza = sinistra.Colonne();
        }
        if (destra) {
            std::lock_guard bloccoModello(destra->Blocco);
            larghezza = std::min(larghezza, destra->Colonne());
        }
        const bool esadecimale = esadecimale_.load();
        const int perRiga = Esadecimale::PerRiga(larghezza, esadecimale);
        const QString colore = daA ? QStringLiteral("\x1b[32m") : QStringLiteral("\x1b[35m");
        testo = esadecimale ? Esadecimale::Righe(dati, numero, QString(), colore, conTempo, millisecondi, perRiga)
                            : Esadecimale::Testo(dati, numero, colore, conTempo, millisecondi, perRiga);
        if (!destra) {
            sinistra.Ricevi(testo);
        } else {
            const int righe = std::max(1, (numero + perRiga - 1) / perRiga);
            const QByteArray vuoto = QByteArray("\r\n").repeated(righe);
            FTerminale& suo = daA ? sinistra : *destra;
            FTerminale& altro = daA ? *destra : sinistra;
            suo.Ricevi(testo);
            altro.Ricevi(vuoto);
        }
    }
    uscita_->Aggiungi(((daA ? QStringLiteral("A\u2192B ") : QStringLiteral("B\u2192A ")) + testo).toUtf8());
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
