#include "shell/sessionview/SessioneTerminale.h"

#include "assistant/capture/UscitaMcp.h"
#include "connections/record/Tipi.h"
#include "connections/window/FinestraConnessioni.h"
#include "fonda/settings/FSettings.h"
#include "fonda/version/FVersioneProgramma.h"
#include "fui/kit/FAva.h"
#include "fui/themes/FResources.h"
#include "fui/log/FLog.h"
#include "shell/sessionview/ConfermaOpzioni.h"
#include "shell/sessionview/DialogoFile.h"
#include "shell/sessionview/IndicatoriLinee.h"
#include "shell/look/Marchio.h"
#include "shell/look/TemiColori.h"
#include "terminal/model/FTerminale.h"
#include "terminal/view/FTerminaleVista.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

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

} // namespace

SessioneTerminale::SessioneTerminale(FONDA::FSettings& settings, const std::optional<QString>& connessione,
                                     QWidget* parent)
    : QWidget(parent), sessione_(std::make_unique<Sessione>(settings)), id_(sessione_->Id())
{
    Costruisci(connessione);
}

SessioneTerminale::~SessioneTerminale()
{
    if (!terminata_)
        LasciaConnessioniCambiate(iscrizione_);
    // Quietly: no notice or signal from a session that is going away.
    sessione_->disconnect(this);
    sessione_.reset();
    delete barra_.data();
}

void SessioneTerminale::Costruisci(const std::optional<QString>& connessione)
{
    stato_ = new QLabel();
    stato_->setTextFormat(Qt::PlainText);
    // A status naming a long connection must not widen the tab, the window, and with them the terminal.
    stato_->setSizePolicy(QSizePolicy::Ignored, stato_->sizePolicy().verticalPolicy());
    elenco_ = new QComboBox();
    elenco_->setFixedWidth(190);
    connect(sessione_.get(), &Sessione::StatoCambiato, stato_, [this](const QString& testo) {
        stato_->setText(testo);
        ColoreStato();
    });
    connect(&FUI::FResources::App(), &FUI::FResources::Changed, stato_, [this] { ColoreStato(); });
    connect(sessione_.get(), &Sessione::Cambiata, this, [this] {
        StatoComandi();
        emit Cambiata(this);
    });
    connect(sessione_.get(), &Sessione::Scelta, this, [this](const QString& nome) { Seleziona(nome); });
    sessione_->ImpostaConferma([this](const Connessione& record, const QStringList& opzioni,
                                      std::function<void(bool)> esito) {
        try {
            (record.Tipo == Tipi::Locale ? ConfermaOpzioni::ChiediProgramma(this, record.Nome, opzioni)
                                         : ConfermaOpzioni::Chiedi(this, record.Nome, opzioni))
                .Then(std::move(esito));
        } catch (const std::logic_error& errore) {
            FLog::Warning(QStringLiteral("[%1] connessione da accettare, ma la domanda non si apre: ").arg(Id())
                          + QString::fromUtf8(errore.what()));
            esito(false);
        }
    });
    connect(sessione_.get(), &Sessione::Aperta, this, [this] { vista_->setFocus(); });
    connect(sessione_.get(), &Sessione::PonteAperto, this, &SessioneTerminale::DueColonne);
    connect(sessione_.get(), &Sessione::ColonnaBTolta, this, &SessioneTerminale::TogliColonne);
    // A transfer (also one the far end began) shows its progress over the session's window.
    connect(sessione_.get(), &Sessione::TrasferimentoIniziato, this, [this] {
        auto* dialogo = new DialogoAvanzamento(*sessione_, window());
        dialogo->setAttribute(Qt::WA_DeleteOnClose);
        dialogo->show();
    });

    area_ = new QWidget(this);
    griglia_ = new QGridLayout(area_);
    griglia_->setContentsMargins(0, 0, 0, 0);
    griglia_->setSpacing(0);

    FONDA::FSettings& settings = Settings();
    vista_ = new FTerminaleVista(sessione_->Modello(), area_);
    griglia_->addWidget(vista_, 0, 0);
    vista_->ImpostaCorpo(std::clamp(settings.GetInt(QStringLiteral("terminale.carattere"), 13), 8, 32));
    TemiColori::Applica(vista_->Terminale(),
                        TemiColori::Trova(settings.GetString(QStringLiteral("terminale.colori"),
                                                             TemiColori::ComeLaFinestra)));

    ApplicaPreferenze(PreferenzeTerminale::Leggi(settings));
    connect(&AvvisoPreferenze::Istanza(), &AvvisoPreferenze::Cambiate, this,
            [this] { ApplicaPreferenze(PreferenzeTerminale::Leggi(Settings())); });

    connect(vista_, &FTerminaleVista::Dati, this,
            [this](FTerminaleVista*, const QByteArray& dati) { DallaTastiera(dati); });
    connect(vista_, &FTerminaleVista::Ridimensionata, this,
            [this](FTerminaleVista*, int colonne, int righe) { sessione_->Ridimensiona(colonne, righe); });
    vista_->ImpostaControlloIncolla([this](const QString& testo) { return ControllaIncolla(testo); });
    SeguiCampanello();
    // Keys, focus and the context menu are seen here before the view sees them.
    vista_->installEventFilter(this);
    CostruisciMenu();
    barra_ = CostruisciBarra();

    auto* colonna = new QVBoxLayout(this);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->setSpacing(0);
    colonna->addWidget(area_, 1);
    colonna->addWidget(FAva::Bar(BarraStato(), false));

    iscrizione_ = SeguiConnessioniCambiate([sessione = QPointer<SessioneTerminale>(this)] {
        if (sessione)
            sessione->Ricarica();
    });
    RiempiConnessioni(connessione ? *connessione
                                  : settings.GetString(QStringLiteral("terminale.ultima"), QString()));
    StatoComandi();
    Stato(QStringLiteral("non connesso"));

    sessione_->Scrivi(
        QStringLiteral("\x1b[1mNIVARA\x1b[0m ") + QString::fromLatin1(FONDA::FVersioneProgramma) + QStringLiteral("  terminale ")
        + QString::number(Id()) + QStringLiteral("  seriale \u00b7 TCP \u00b7 Telnet \u00b7 SSH \u00b7 locale\r\n")
        + QStringLiteral("\x1b[37mF2 connessioni \u00b7 F5 connetti \u00b7 F12 log \u00b7 Ctrl+Maiusc+T nuovo "
                         "terminale\x1b[0m\r\n"));
}

QWidget* SessioneTerminale::BarraStato()
{
    // The status text, the running log's name, and the serial line's indicators at its right while a serial
    // device is connected.
    auto* barra = new QWidget();
    auto* riga = new QHBoxLayout(barra);
    riga->setContentsMargins(0, 0, 0, 0);
    riga->setSpacing(0);
    riga->addWidget(stato_, 1);
    riga->addWidget(StatoRegistro());
    linee_ = new IndicatoriLinee(*sessione_);
    riga->addWidget(linee_);
    return barra;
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
    FAva::OnClick(menu_->addAction(QStringLiteral("Copia come HTML")), [this] { CopiaComeHtml(); });
    FAva::OnClick(menu_->addAction(QStringLiteral("Incolla\tCtrl+Shift+V")), [this] { vista_->Incolla(); });
    FAva::OnClick(menu_->addAction(QStringLiteral("Seleziona tutto")), [this] { SelezionaTutto(); });
    FAva::OnClick(menu_->addAction(QStringLiteral("Cerca\u2026\tCtrl+Shift+F")), [this] { Cerca(); });
    FAva::OnClick(menu_->addAction(QStringLiteral("Salva storico\u2026")), [this] { SalvaStorico(); });
    leggi_ = FAva::OnClick(menu_->addAction(QStringLiteral("Leggi ad alta voce\tF7")), [this] { LeggiSelezione(); });
    menu_->addSeparator();
    FAva::OnClick(menu_->addAction(QStringLiteral("Pulisci schermo e storico")), [this] { Pulisci(); });
    FAva::OnClick(menu_->addAction(QStringLiteral("Reimposta terminale")), [this] { ReimpostaTerminale(); });
    connect(menu_, &QMenu::aboutToShow, this, [this] { leggi_->setVisible(Voce() != nullptr); });
}

void SessioneTerminale::ImpostaStaccata(bool staccata)
{
    sessione_->ImpostaStaccata(staccata);
    stacca_->setVisible(!staccata);
    riaggancia_->setVisible(staccata);
}

// --- Connection lifecycle ---

void SessioneTerminale::RiempiConnessioni(const QString& voluta)
{
    const QStringList nomi = Connessione::Nomi(Settings());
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
    const bool connessa = Connessa();
    const bool inCorso = sessione_->InCorso();
    connetti_->setText(inCorso    ? QStringLiteral("Annulla")
                       : connessa ? QStringLiteral("Disconnetti")
                                  : QStringLiteral("Connetti"));
    elenco_->setEnabled(!connessa && !inCorso);
    // While connected the keys go to the remote program; a bridge sends nothing typed, so it leaves them.
    vista_->ImpostaTastiAlProgramma(connessa && !TrasportoB());
}

void SessioneTerminale::ColoreStato()
{
    const QColor colore = Persa() ? FUI::FResources::App().Color(QStringLiteral("Warning")) : QColor();
    stato_->setStyleSheet(colore.isValid() ? QStringLiteral("QLabel { color: %1; }").arg(colore.name()) : QString());
}

QString SessioneTerminale::TitoloAutomatico() const
{
    if (PonteChiuso())
        return sessione_->NomePonte() + QStringLiteral(" \u00b7 ponte chiuso");
    const QString titolo = sessione_->TitoloAutomatico();
    return Persa() ? QStringLiteral("\u26a0 ") + titolo : titolo;
}

QString SessioneTerminale::TitoloBreve(const QString& titolo)
{
    if (titolo.size() <= LunghezzaTitolo)
        return titolo;
    qsizetype fine = LunghezzaTitolo - 1;
    if (titolo[fine].isLowSurrogate())
        --fine; // not half a character
    return titolo.left(fine) + QStringLiteral("\u2026");
}

void SessioneTerminale::ReimpostaTerminale()
{
    sessione_->ReimpostaTerminale();
    vista_->setFocus();
}

void SessioneTerminale::ConnettiOChiudi()
{
    if (sessione_->InCorso())
        sessione_->Annulla();
    else if (Connessa())
        Chiudi(QStringLiteral("disconnesso"));
    else if (PonteChiuso())
        RiapriPonte();
    else if (!ConnessioneScelta().isEmpty())
        sessione_->Avvia(ConnessioneScelta());
    else
        ApriConnessioni();
}

void SessioneTerminale::Termina()
{
    if (!terminata_) {
        terminata_ = true;
        LasciaConnessioniCambiate(iscrizione_);
    }
    sessione_->Termina();
}

void SessioneTerminale::ApriConnessioni()
{
    QWidget* finestra = window();
    if (!finestra || !finestra->isVisible())
        return;
    const QString daScegliere = ConnessioneA() ? ConnessioneA()->Nome : ConnessioneScelta();
    FUI::FAsync<std::optional<Connessione>> chiusa;
    try {
        chiusa = FinestraConnessioni::Apri(this, Settings(), daScegliere);
    } catch (const std::exception& errore) {
        FLog::Warning(QStringLiteral("[%1] connessioni: ").arg(Id()) + QString::fromUtf8(errore.what()));
        return;
    }
    chiusa.Then([sessione = QPointer<SessioneTerminale>(this)](const std::optional<Connessione>& record) {
        AnnunciaConnessioniCambiate();
        if (!sessione)
            return;
        if (record) {
            if (sessione->Connessa())
                sessione->Chiudi(QStringLiteral("disconnesso"));
            sessione->Seleziona(record->Nome);
            sessione->sessione_->Avvia(*record);
        }
        sessione->vista_->setFocus();
    });
}

void SessioneTerminale::TogliColonne()
{
    if (!vistaB_)
        return;
    // The wheel handler of the two columns acts only while VistaB exists (see eventFilter).
    vistaB_->removeEventFilter(this);
    vistaB_ = nullptr; // deleted with its column below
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

} // namespace Nivara
