#include "shell/session/SessioneTerminale.h"

#include "assistant/capture/UscitaMcp.h"
#include "connections/window/FinestraConnessioni.h"
#include "fonda/settings/FSettings.h"
#include "fui/kit/FAva.h"
#include "fui/log/FLog.h"
#include "shell/look/Marchio.h"
#include "shell/look/TemiColori.h"
#include "terminal/hex/Esadecimale.h"
#include "terminal/model/FTerminale.h"
#include "terminal/model/FTerminaleEvento.h"
#include "terminal/view/FTerminaleVista.h"
#include "transport/lines/LettoreRighe.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <thread>

#ifndef NIVARA_VERSION
#define NIVARA_VERSION ""
#endif

namespace Nivara {

using FONDA::RENDER::FTerminale;
using FONDA::RENDER::FTerminaleVista;
using FUI::FAva;
using FUI::FLog;

namespace {

const QString PercorsoGestisci = QStringLiteral("M4 6 H20 M4 12 H20 M4 18 H14 M18 16 V20 M16 18 H20");
const QString PercorsoPulisci = QStringLiteral("M6 19 H18 M8 15 L15 8 L19 12 L12 19 M11 11 L16 16");
const QString PercorsoStacca = QStringLiteral("M9 4 H20 V15 H9 Z M4 9 V20 H15");
const QString PercorsoRiaggancia = QStringLiteral("M4 4 H20 V20 H4 Z M4 9 H20");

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
        const auto voce = SessioneTerminale::Voce();
        return voce && voce->LeggiRighe();
    }
    void Parla(const QString& riga) override
    {
        if (const auto voce = SessioneTerminale::Voce())
            voce->Parla(riga, false);
    }
};

} // namespace

SessioneTerminale::SessioneTerminale(FONDA::FSettings& settings, const std::optional<QString>& connessione,
                                     QWidget* parent)
    : QWidget(parent), id_(ProssimoId()), settings_(settings)
{
    Costruisci(connessione);
}

SessioneTerminale::~SessioneTerminale()
{
    if (!terminata_)
        LasciaConnessioniCambiate(iscrizione_);
    // Quietly: no notice or signal from a session that is going away.
    ChiudiTrasporti();
    uscita_->Chiudi();
    if (ponte_.Timer) {
        ponte_.Timer->stop();
        delete ponte_.Timer;
        ponte_.Timer = nullptr;
    }
    delete barra_.data();
}

void SessioneTerminale::Costruisci(const std::optional<QString>& connessione)
{
    stato_ = new QLabel();
    stato_->setTextFormat(Qt::PlainText);
    elenco_ = new QComboBox();
    elenco_->setFixedWidth(190);
    uscita_ = std::make_shared<UscitaMcp>();
    parlatore_ = std::make_unique<ParlatoreDellaVoce>();
    lettore_ = std::make_unique<LettoreRighe>(parlatore_.get());

    area_ = new QWidget(this);
    griglia_ = new QGridLayout(area_);
    griglia_->setContentsMargins(0, 0, 0, 0);
    griglia_->setSpacing(0);

    vista_ = new FTerminaleVista(RigheStorico, area_);
    griglia_->addWidget(vista_, 0, 0);
    vista_->ImpostaCorpo(std::clamp(settings_.GetInt(QStringLiteral("terminale.carattere"), 13), 8, 32));
    TemiColori::Applica(vista_->Terminale(),
                        TemiColori::Trova(settings_.GetString(QStringLiteral("terminale.colori"),
                                                              TemiColori::ComeLaFinestra)));

    connect(vista_, &FTerminaleVista::Dati, this,
            [this](FTerminaleVista*, const QByteArray& dati) { DallaTastiera(dati); });
    connect(vista_, &FTerminaleVista::Ridimensionata, this, [this](FTerminaleVista*, int colonne, int righe) {
        colonneVista_ = colonne;
        righeVista_ = righe;
        if (trasportoA_)
            trasportoA_->Ridimensiona(colonne, righe);
    });
    // Keys, focus and the context menu are seen here before the view sees them.
    vista_->installEventFilter(this);
    CostruisciMenu();
    barra_ = CostruisciBarra();

    auto* colonna = new QVBoxLayout(this);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->setSpacing(0);
    colonna->addWidget(area_, 1);
    colonna->addWidget(FAva::Bar(stato_, false));

    iscrizione_ = SeguiConnessioniCambiate([sessione = QPointer<SessioneTerminale>(this)] {
        if (sessione)
            sessione->Ricarica();
    });
    RiempiConnessioni(connessione ? *connessione
                                  : settings_.GetString(QStringLiteral("terminale.ultima"), QString()));
    StatoComandi();
    Stato(QStringLiteral("non connesso"));

    Scrivi(QStringLiteral("\x1b[1mNIVARA\x1b[0m ") + QStringLiteral(NIVARA_VERSION) + QStringLiteral("  terminale ")
           + QString::number(id_) + QStringLiteral("  seriale \u00b7 TCP \u00b7 Telnet \u00b7 SSH\r\n")
           + QStringLiteral("\x1b[37mF2 connessioni \u00b7 F5 connetti \u00b7 F12 log \u00b7 Ctrl+Maiusc+T nuovo "
                            "terminale\x1b[0m\r\n"));
}

QWidget* SessioneTerminale::CostruisciBarra()
{
    auto* pulsante = new QPushButton(QStringLiteral("Connetti"));
    pulsante->setToolTip(QStringLiteral("Apre o chiude la connessione scelta (F5)"));
    connetti_ = Marchio::Principale(FAva::OnClick(pulsante, [this] { ConnettiOChiudi(); }));
    FAva::Margin(connetti_, 6, 0, 4, 0);
    const QString tinta = QStringLiteral("InkSoft");
    QWidget* gestisci = FAva::IconButton(PercorsoGestisci, QStringLiteral("Gestisci"),
                                         QStringLiteral("Le connessioni salvate (F2)"), [this] { ApriConnessioni(); },
                                         tinta);
    QWidget* pulisci = FAva::IconButton(PercorsoPulisci, QStringLiteral("Pulisci"),
                                        QStringLiteral("Pulisce lo schermo e lo storico"), [this] { Pulisci(); }, tinta);
    stacca_ = FAva::IconButton(PercorsoStacca, QStringLiteral("Stacca"),
                               QStringLiteral("Porta il terminale in una finestra sua"),
                               [this] { emit StaccaORiaggancia(this); }, tinta);
    riaggancia_ = FAva::IconButton(PercorsoRiaggancia, QStringLiteral("Riaggancia"),
                                   QStringLiteral("Rimette il terminale fra le schede della finestra principale"),
                                   [this] { emit StaccaORiaggancia(this); }, tinta);
    riaggancia_->setVisible(false);
    FUI::FStack* barra = FAva::HStack({elenco_, connetti_, gestisci, pulisci, stacca_, riaggancia_}, 2);
    barra->SetItemAlignment(Qt::AlignVCenter);
    return barra;
}

void SessioneTerminale::CostruisciMenu()
{
    menu_ = new QMenu(this);
    // The shortcuts are shown after the tab only: the key handler does the work.
    FAva::OnClick(menu_->addAction(QStringLiteral("Copia\tCtrl+C")), [this] { Copia(); });
    FAva::OnClick(menu_->addAction(QStringLiteral("Incolla\tCtrl+V")), [this] { vista_->Incolla(); });
    FAva::OnClick(menu_->addAction(QStringLiteral("Seleziona tutto")), [this] { SelezionaTutto(); });
    leggi_ = FAva::OnClick(menu_->addAction(QStringLiteral("Leggi ad alta voce\tF7")), [this] { LeggiSelezione(); });
    menu_->addSeparator();
    FAva::OnClick(menu_->addAction(QStringLiteral("Pulisci schermo e storico")), [this] { Pulisci(); });
    connect(menu_, &QMenu::aboutToShow, this, [this] { leggi_->setVisible(Voce() != nullptr); });
}

FTerminale& SessioneTerminale::Terminale() const
{
    return vista_->Terminale();
}

void SessioneTerminale::ImpostaStaccata(bool staccata)
{
    staccata_ = staccata;
    stacca_->setVisible(!staccata);
    riaggancia_->setVisible(staccata);
}

// --- Connection lifecycle ---

void SessioneTerminale::RiempiConnessioni(const QString& voluta)
{
    const QStringList nomi = Connessione::Nomi(settings_);
    elenco_->clear();
    elenco_->addItems(nomi);
    elenco_->setCurrentIndex(nomi.isEmpty() ? -1 : 0);
    Seleziona(voluta);
}

void SessioneTerminale::Ricarica()
{
    RiempiConnessioni(ConnessioneScelta());
}

QString SessioneTerminale::ConnessioneScelta() const
{
    return elenco_->currentIndex() < 0 ? QString() : elenco_->currentText();
}

void SessioneTerminale::Seleziona(const QString& nome)
{
    for (int i = 0; i < elenco_->count(); ++i) {
        if (QString::compare(elenco_->itemText(i), nome, Qt::CaseInsensitive) == 0) {
            elenco_->setCurrentIndex(i);
            return;
        }
    }
}

void SessioneTerminale::StatoComandi()
{
    const bool connessa = trasportoA_ != nullptr;
    connetti_->setText(connessa ? QStringLiteral("Disconnetti") : QStringLiteral("Connetti"));
    elenco_->setEnabled(!connessa);
}

void SessioneTerminale::ConnettiOChiudi()
{
    if (trasportoA_)
        Chiudi(QStringLiteral("disconnesso"));
    else if (!ConnessioneScelta().isEmpty())
        Connetti(ConnessioneScelta());
    else
        ApriConnessioni();
}

std::optional<QString> SessioneTerminale::Connetti(const QString& nome)
{
    const std::optional<Connessione> record = Connessione::Leggi(settings_, nome);
    if (!record) {
        const QString testo = QStringLiteral("connessione \u00ab") + nome + QStringLiteral("\u00bb non trovata");
        Avviso(testo);
        return testo;
    }
    if (trasportoA_)
        Chiudi(QStringLiteral("disconnesso"));
    Seleziona(nome);
    return Apri(*record);
}

void SessioneTerminale::Collega(ITrasporto& trasporto, const std::shared_ptr<Cancello>& cancello)
{
    trasporto.SetRicevuti([cancello](const char* dati, int numero) {
        std::lock_guard guardia(cancello->Blocco);
        if (cancello->Sessione)
            cancello->Sessione->DallaConnessione(dati, numero);
    });
    trasporto.SetChiuso([cancello](const QString& motivo) {
        std::lock_guard guardia(cancello->Blocco);
        SessioneTerminale* sessione = cancello->Sessione;
        if (!sessione)
            return;
        const std::uint64_t tentativo = cancello->Tentativo;
        // Posted with the session as context: dropped if the session is gone by then.
        QMetaObject::invokeMethod(
            sessione, [sessione, tentativo, motivo] { sessione->Perso(tentativo, motivo); }, Qt::QueuedConnection);
    });
}

void SessioneTerminale::ChiudiCancello(const std::shared_ptr<Cancello>& cancello)
{
    if (!cancello)
        return;
    // Waits for a callback in progress: after this no chunk of that transport reaches the session.
    std::lock_guard guardia(cancello->Blocco);
    cancello->Sessione = nullptr;
}

std::optional<QString> SessioneTerminale::Apri(const Connessione& record)
{
    UnaColonna();
    // One transport at a time: a caller that did not close the former one gets it closed here.
    if (trasportoA_)
        Chiudi(QStringLiteral("disconnesso"));
    const QString nome = record.Nome;
    std::unique_ptr<ITrasporto> trasporto;
    std::shared_ptr<Cancello> cancello;
    bool aperto = false;
    try {
        trasporto = record.Crea();
        cancello = std::make_shared<Cancello>();
        cancello->Sessione = this;
        cancello->Tentativo = ++tentativi_;
        // Decided before the transport's thread starts, so the very first chunk is treated alike.
        convertiLf_.store(record.Lf && !trasporto->Interattivo());
        ultimoCr_ = false;
        Collega(*trasporto, cancello);
        trasporto->Ridimensiona(colonneVista_, righeVista_);
        Stato(QStringLiteral("connessione a ") + record.Riassunto() + QStringLiteral("..."));
        FLog::Info(QStringLiteral("[%1] apro \u00ab").arg(id_) + nome + QStringLiteral("\u00bb: ") + record.Riassunto());
        // Emptied now rather than after Apri: what arrives while Apri returns belongs to this connection.
        uscita_->Svuota();
        aperto = trasporto->Apri();
    } catch (const std::exception& errore) {
        ChiudiCancello(cancello);
        trasporto.reset();
        convertiLf_.store(false);
        const QString messaggio = QString::fromUtf8(errore.what());
        Avviso(messaggio);
        FLog::Error(QStringLiteral("[%1] \u00ab").arg(id_) + nome + QStringLiteral("\u00bb: ") + messaggio);
        return messaggio;
    }
    if (!aperto) {
        const QString testo = QStringLiteral("non connesso: ") + trasporto->Errore();
        ChiudiCancello(cancello);
        trasporto.reset();
        convertiLf_.store(false);
        Avviso(testo);
        FLog::Error(QStringLiteral("[%1] \u00ab").arg(id_) + nome + QStringLiteral("\u00bb ") + testo);
        Stato(QStringLiteral("non connesso"));
        return testo;
    }

    trasportoA_ = std::move(trasporto);
    cancelloA_ = cancello;
    connessioneA_ = record;
    connessa_.store(true);
    if (!nome.isEmpty())
        settings_.Change(QStringLiteral("terminale.ultima"), nome);
    StatoComandi();
    const QString via = trasportoA_->Nome();
    Stato(QStringLiteral("connesso: ") + nome + QStringLiteral(" \u00b7 ") + via);
    Nota(QStringLiteral("connesso a ") + via);
    FLog::Info(QStringLiteral("[%1] connesso: \u00ab").arg(id_) + nome + QStringLiteral("\u00bb ") + via);
    ParlaAvviso(QStringLiteral("connesso a ") + nome);
    emit Cambiata(this);
    vista_->setFocus();
    return std::nullopt;
}

void SessioneTerminale::Perso(std::uint64_t tentativo, const QString& motivo)
{
    // Only the connection that reported the loss is closed: a report from an attempt that failed,
    // or from a connection the user has already closed or replaced, changes nothing.
    if (!trasportoA_ || !cancelloA_ || cancelloA_->Tentativo != tentativo)
        return;
    FLog::Warning(QStringLiteral("[%1] \u00ab").arg(id_) + connessioneA_->Nome + QStringLiteral("\u00bb: ") + motivo);
    Chiudi(motivo);
}

void SessioneTerminale::ChiudiInsieme(ITrasporto* a, ITrasporto* b)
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

void SessioneTerminale::ChiudiTrasporti()
{
    std::unique_ptr<ITrasporto> a = std::move(trasportoA_);
    std::unique_ptr<ITrasporto> b = std::move(trasportoB_);
    convertiLf_.store(false);
    connessa_.store(false);
    // The reading threads are over once both transports are closed; only then are the gates,
    // which a callback holds while it runs, taken.
    ChiudiInsieme(a.get(), b.get());
    ChiudiCancello(cancelloA_);
    ChiudiCancello(cancelloB_);
    cancelloA_.reset();
    cancelloB_.reset();
    a.reset();
    b.reset();
    connessioneB_.reset();
}

void SessioneTerminale::Chiudi(const QString& motivo)
{
    if (!trasportoA_)
        return;
    ChiudiTrasporti();
    if (ponte_.Timer) {
        ponte_.Timer->stop();
        delete ponte_.Timer;
        ponte_.Timer = nullptr;
    }
    const QString nome = connessioneA_ ? connessioneA_->Nome : QString();
    FLog::Info(QStringLiteral("[%1] chiusa \u00ab").arg(id_) + nome + QStringLiteral("\u00bb: ") + motivo);
    if (!motivo.startsWith(QLatin1String("disconnesso")) && motivo != QLatin1String("terminale chiuso"))
        ParlaAvviso(QStringLiteral("connessione ") + nome + QStringLiteral(" persa"));
    connessioneA_.reset();
    StatoComandi();
    Stato(motivo);
    Nota(motivo);
    emit Cambiata(this);
}

void SessioneTerminale::Termina()
{
    if (!terminata_) {
        terminata_ = true;
        LasciaConnessioniCambiate(iscrizione_);
    }
    if (trasportoA_)
        Chiudi(QStringLiteral("terminale chiuso"));
    // An assistant's read waiting on this terminal answers now instead of at its time limit.
    uscita_->Chiudi();
}

void SessioneTerminale::ApriConnessioni()
{
    QWidget* finestra = window();
    if (!finestra || !finestra->isVisible())
        return;
    const QString daScegliere = connessioneA_ ? connessioneA_->Nome : ConnessioneScelta();
    FUI::FAsync<std::optional<Connessione>> chiusa;
    try {
        chiusa = FinestraConnessioni::Apri(this, settings_, daScegliere);
    } catch (const std::exception& errore) {
        FLog::Warning(QStringLiteral("[%1] connessioni: ").arg(id_) + QString::fromUtf8(errore.what()));
        return;
    }
    chiusa.Then([sessione = QPointer<SessioneTerminale>(this)](const std::optional<Connessione>& record) {
        AnnunciaConnessioniCambiate();
        if (!sessione)
            return;
        if (record) {
            if (sessione->trasportoA_)
                sessione->Chiudi(QStringLiteral("disconnesso"));
            sessione->Seleziona(record->Nome);
            sessione->Apri(*record);
        }
        sessione->vista_->setFocus();
    });
}

void SessioneTerminale::UnaColonna()
{
    if (!vistaB_)
        return;
    // The wheel handler of the two columns acts only while VistaB exists (see eventFilter).
    vistaB_->removeEventFilter(this);
    {
        std::lock_guard guardia(ponte_.Blocco);
        vistaB_ = nullptr; // deleted with its column below
    }
    // Vista lives inside its column: take it out before the columns go.
    vista_->setParent(area_);
    while (QLayoutItem* elemento = griglia_->takeAt(0)) {
        QWidget* controllo = elemento->widget();
        delete elemento;
        if (controllo && controllo != vista_) {
            controllo->hide();
            controllo->deleteLater();
        }
    }
    for (int c = 0; c < griglia_->columnCount(); ++c)
        griglia_->setColumnStretch(c, 0);
    griglia_->setColumnMinimumWidth(1, 0);
    griglia_->addWidget(vista_, 0, 0);
    vista_->show();
}

// --- Data paths ---

void SessioneTerminale::DallaConnessione(const char* dati, int numero)
{
    if (!dati || numero < 1)
        return;
    uscita_->Aggiungi(dati, numero);
    lettore_->Aggiungi(dati, numero);
    if (esadecimale_.load()) {
        Dump(QByteArray::fromRawData(dati, numero), true);
        return;
    }
    FTerminale& modello = Terminale();
    if (!convertiLf_.load()) {
        modello.Ricevi(dati, numero);
        return;
    }
    modello.Ricevi(ConvertiLf(dati, numero, ultimoCr_));
}

QByteArray SessioneTerminale::ConvertiLf(const char* dati, int numero, bool& ultimoCr)
{
    QByteArray copia;
    if (!dati || numero < 1)
        return copia;
    copia.reserve(static_cast<qsizetype>(numero) * 2);
    bool cr = ultimoCr;
    for (int i = 0; i < numero; ++i) {
        const char b = dati[i];
        if (b == '\n' && !cr)
            copia.append('\r');
        copia.append(b);
        cr = b == '\r';
    }
    ultimoCr = cr;
    return copia;
}

void SessioneTerminale::DallaTastiera(const QByteArray& dati)
{
    Manda(dati);
}

SessioneTerminale::Esito SessioneTerminale::Manda(const QByteArray& dati)
{
    if (!trasportoA_ || !connessioneA_)
        return Esito::NonConnessa;
    if (trasportoB_)
        return Esito::Ponte; // a bridge only listens
    if (dati.isEmpty())
        return Esito::Mandato;
    if (trasportoA_->Interattivo()) {
        if (!trasportoA_->Invia(dati.constData(), static_cast<int>(dati.size())))
            return Esito::NonRiuscito;
        if (esadecimale_.load())
            Dump(dati, false);
        return Esito::Mandato;
    }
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
    // The bytes themselves are never logged: they may be a password typed at a prompt.
    if (!trasportoA_->Invia(uscita.constData(), static_cast<int>(uscita.size()))) {
        FLog::Warning(QStringLiteral("[%1] invio non riuscito: ").arg(id_) + trasportoA_->Errore());
        return Esito::NonRiuscito;
    }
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

void SessioneTerminale::Dump(const QByteArray& dati, bool ricevuti)
{
    FTerminale& modello = Terminale();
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

void SessioneTerminale::Scrivi(const QString& testo)
{
    Terminale().Ricevi(testo);
}

void SessioneTerminale::ParlaAvviso(const QString& testo)
{
    const auto voce = Voce();
    if (voce && voce->Avvisi())
        voce->Parla(testo, false);
}

// --- Process-wide ---

void SessioneTerminale::AnnunciaConnessioniCambiate()
{
    EventoConnessioni()();
}

int SessioneTerminale::SeguiConnessioniCambiate(std::function<void()> gestore)
{
    return EventoConnessioni().Aggiungi(std::move(gestore));
}

void SessioneTerminale::LasciaConnessioniCambiate(int numero)
{
    EventoConnessioni().Togli(numero);
}

void SessioneTerminale::ImpostaVoce(std::shared_ptr<IVoceSessione> voce)
{
    VoceCondivisa& condivisa = Condivisa();
    std::lock_guard guardia(condivisa.blocco);
    condivisa.voce = std::move(voce);
}

std::shared_ptr<IVoceSessione> SessioneTerminale::Voce()
{
    VoceCondivisa& condivisa = Condivisa();
    std::lock_guard guardia(condivisa.blocco);
    return condivisa.voce;
}

} // namespace Nivara
