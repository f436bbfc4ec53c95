#include "shell/windows/FinestraImpostazioni.h"

#include "assistant/tools/CartelleLavoro.h"

#include "fonda/settings/FSettings.h"
#include "fui/dialogs/FDialog.h"
#include "fui/kit/FAva.h"
#include "fui/kit/FBox.h"
#include "fui/log/FLog.h"
#include "fui/window/FWindowPlace.h"
#include "shell/look/Marchio.h"
#include "shell/session/PreferenzeTerminale.h"
#include "shell/windows/ConfermaChiusura.h"
#include "shell/windows/FinestraImpostazioniTerminale.h"
#include "shell/windows/FinestraPrincipale.h"
#include "updates/flow/Aggiornamenti.h"
#include "updates/flow/ModiAggiornamento.h"
#include "voice/client/OpzioniCantor.h"
#include "voice/features/ChiaveCantor.h"
#include "voice/features/Voce.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace Nivara {

namespace {

QLabel* Titolo(const QString& testo)
{
    auto* titolo = new QLabel(testo);
    QFont carattere = titolo->font();
    carattere.setPixelSize(15);
    carattere.setWeight(QFont::DemiBold);
    titolo->setFont(carattere);
    return titolo;
}

// Wrapped text has no fixed height, so these labels are why Costruisci asks the layout for its
// height at a given width.
QLabel* Spiegazione(const QString& testo)
{
    auto* spiegazione = new QLabel(testo);
    spiegazione->setWordWrap(true);
    // Opacity dims the text without choosing a colour, so it follows whatever palette is in use.
    // The label takes ownership of the effect.
    auto* velo = new QGraphicsOpacityEffect(spiegazione);
    velo->setOpacity(0.8);
    spiegazione->setGraphicsEffect(velo);
    return spiegazione;
}

// A text box of the form, 3 units of air above and below.
QWidget* Campo(QLineEdit* casella)
{
    auto* campo = new QWidget();
    auto* riga = new QHBoxLayout(campo);
    riga->setContentsMargins(0, 3, 0, 3);
    riga->setSpacing(0);
    riga->addWidget(casella, 1);
    return campo;
}

QLineEdit* Casella(const QString& nome, const QString& suggerimento = QString())
{
    auto* casella = new QLineEdit();
    casella->setObjectName(nome);
    casella->setPlaceholderText(suggerimento);
    return casella;
}

QCheckBox* Casellina(const QString& testo, const QString& nome)
{
    auto* casellina = new QCheckBox(testo);
    casellina->setObjectName(nome);
    return casellina;
}

} // namespace

// Costruisci has to come first, since Carica writes into the widgets it creates.
FinestraImpostazioni::FinestraImpostazioni(FONDA::FSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings)
{
    Costruisci();
    Carica();
    // Every way of closing ends in finished, and its result code is ignored: what counts is
    // salvato_. Cancelling after a save that kept the window open therefore still completes with
    // true.
    connect(this, &QDialog::finished, this, [this](int) { chiusa_.Complete(salvato_); });
}

FUI::FAsync<bool> FinestraImpostazioni::Apri(QWidget* control, FONDA::FSettings& settings)
{
    QWidget* owner = FUI::FDialog::Owner(control, "FinestraImpostazioni");
    auto* finestra = new FinestraImpostazioni(settings, owner);
    auto esito = finestra->Apri();
    // The completion runs inside the dialog's own finished signal, so the window is deleted later,
    // from the event loop, and not under the code that is still using it.
    esito.Then([finestra](bool) { finestra->deleteLater(); });
    return esito;
}

FUI::FAsync<bool> FinestraImpostazioni::Apri()
{
    // Modal without a nested event loop: the caller goes on, the completion comes with the close.
    open();
    return chiusa_;
}

void FinestraImpostazioni::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Laid out, the cards tell how much of them the estimate left out: the window grows by that, as far as
    // its screen allows.
    QTimer::singleShot(0, this, [this] {
        const int mancano = scorrimento_->verticalScrollBar()->maximum();
        if (mancano <= 0)
            return;
        resize(width(), height() + mancano);
        FUI::FWindowPlace::Fit(this);
    });
}

bool FinestraImpostazioni::ChiediChiusura() const
{
    return !settings_.Contains(ConfermaChiusura::Chiave) || settings_.GetBool(ConfermaChiusura::Chiave, true);
}

// Taken from a default-constructed options object, so the form and the client share one default.
// It fills the box when no address is stored and serves as the example in Salva's error text.
QString FinestraImpostazioni::IndirizzoPredefinito()
{
    return Cantor::Client::OpzioniCantor().Base;
}

void FinestraImpostazioni::Costruisci()
{
    setWindowTitle(QStringLiteral("Impostazioni - NIVARA"));

    // The voice card.
    attivo_ = Casellina("Abilita CANTOR (il server della voce di " + FinestraPrincipale::Produttore() + ")",
                        QStringLiteral("attivo"));
    indirizzo_ = Casella(QStringLiteral("indirizzo"));
    chiave_ = Casella(QStringLiteral("chiave"), QStringLiteral("solo se CANTOR la chiede"));
    chiave_->setEchoMode(QLineEdit::Password);
    // The style's own mark may be another dot; the token is shown as bullets (U+2022).
    chiave_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    voce_ = Casella(QStringLiteral("voce"), QStringLiteral("vuoto: la voce di serie di CANTOR"));

    auto* modulo = new QWidget();
    auto* griglia = new QGridLayout(modulo);
    griglia->setContentsMargins(0, 0, 0, 0);
    griglia->setHorizontalSpacing(8);
    griglia->setVerticalSpacing(0);
    griglia->setColumnMinimumWidth(0, 110);
    griglia->setColumnStretch(1, 1);
    int riga = 0;
    for (const auto& [testo, casella] : {std::pair<QString, QLineEdit*>{QStringLiteral("Indirizzo"), indirizzo_},
                                         {QStringLiteral("Chiave"), chiave_},
                                         {QStringLiteral("Voce"), voce_}}) {
        auto* etichetta = new QLabel(testo);
        etichetta->setFixedWidth(110);
        etichetta->setBuddy(casella);
        griglia->addWidget(etichetta, riga, 0, Qt::AlignVCenter);
        griglia->addWidget(Campo(casella), riga, 1);
        ++riga;
    }

    leggiRighe_ = Casellina(QStringLiteral("Leggi ad alta voce le righe ricevute"), QStringLiteral("leggiRighe"));
    avvisi_ = Casellina(QStringLiteral("Avvisi vocali (connessione aperta, persa)"), QStringLiteral("avvisi"));
    invioDettatura_ = Casellina(QStringLiteral("Invio dopo il testo dettato"), QStringLiteral("invioDettatura"));

    provaPulsante_ = new QPushButton(QStringLiteral("Prova"));
    provaPulsante_->setObjectName(QStringLiteral("prova"));
    provaPulsante_->setAutoDefault(false);
    connect(provaPulsante_, &QPushButton::clicked, this, [this] { Prova(); });
    stato_ = new QLabel();
    stato_->setObjectName(QStringLiteral("stato"));
    stato_->setWordWrap(true);
    stato_->setTextFormat(Qt::PlainText);
    auto* rigaProva = new QWidget();
    auto* provaStato = new QHBoxLayout(rigaProva);
    provaStato->setContentsMargins(0, 0, 0, 0);
    provaStato->setSpacing(8);
    provaStato->addWidget(provaPulsante_, 0, Qt::AlignTop);
    provaStato->addWidget(stato_, 1, Qt::AlignVCenter);

    QWidget* voce = FUI::FAva::VStack(
        {Titolo(QStringLiteral("CANTOR")),
         Spiegazione(QStringLiteral(
             "CANTOR e' il server della voce in locale (cantor serve, o il servizio installato). Con CANTOR "
             "abilitato compare il menu Voce: leggi la selezione, detta tenendo premuto F8 (il testo va al "
             "terminale attivo), zitto.")),
         attivo_, modulo, leggiRighe_, avvisi_, invioDettatura_, rigaProva},
        6);
    auto* schedaVoce = FUI::FAva::Card(voce, QStringLiteral("Panel"), QStringLiteral("Border"));
    schedaVoce->setObjectName(QStringLiteral("schedaVoce"));

    // The updates card.
    modo_ = new QComboBox();
    modo_->setObjectName(QStringLiteral("modo"));
    for (const ModoAggiornamento& modo : ModiAggiornamento::Tutti())
        modo_->addItem(modo.Etichetta, modo.Valore);
    // A build that looks for no updates says why, and its mode has nothing to choose.
    const std::optional<QString> senzaSito = Aggiornamenti::SenzaSito();
    if (senzaSito)
        modo_->setEnabled(false);
    QWidget* aggiornamenti = FUI::FAva::VStack(
        {Titolo(QStringLiteral("Aggiornamenti")),
         Spiegazione(senzaSito ? *senzaSito
                               : "Le versioni nuove si cercano sul sito di " + FinestraPrincipale::Produttore() +
                                     " (elenco firmato). Niente si installa senza chiedere; su Windows "
                                     "l'aggiornamento si installa da se' e NIVARA riparte, su Linux e macOS si "
                                     "scarica il pacchetto nuovo. In ogni modo si cerca anche a mano: ? > Cerca "
                                     "aggiornamenti."),
         modo_},
        6);
    auto* schedaAggiornamenti = FUI::FAva::Card(aggiornamenti, QStringLiteral("Panel"), QStringLiteral("Border"));
    schedaAggiornamenti->setObjectName(QStringLiteral("schedaAggiornamenti"));

    // The closing card: the question before live connections are dropped ("non chiederlo piu'" undone).
    chiediChiusura_ = Casellina(QStringLiteral("Chiedi prima di chiudere connessioni attive"),
                                QStringLiteral("chiediChiusura"));
    auto* schedaChiusura = FUI::FAva::Card(FUI::FAva::VStack({Titolo(QStringLiteral("Chiusura")), chiediChiusura_}, 6),
                                           QStringLiteral("Panel"), QStringLiteral("Border"));
    schedaChiusura->setObjectName(QStringLiteral("schedaChiusura"));

    // The buttons.
    auto* salva = new QPushButton(QStringLiteral("Salva"));
    salva->setObjectName(QStringLiteral("salva"));
    salva->setDefault(true);
    Marchio::Principale(salva);
    auto* annulla = new QPushButton(QStringLiteral("Annulla"));
    annulla->setObjectName(QStringLiteral("annulla"));
    annulla->setAutoDefault(false);
    connect(salva, &QPushButton::clicked, this, [this] { Salva(); });
    connect(annulla, &QPushButton::clicked, this, &QDialog::reject);
    auto* pulsanti = new QHBoxLayout();
    pulsanti->setContentsMargins(0, 0, 0, 0);
    pulsanti->setSpacing(8);
    pulsanti->addStretch(1);
    pulsanti->addWidget(salva);
    pulsanti->addWidget(annulla);

    // The cards scroll when the screen is lower than they are (a small screen, a large scale); the buttons
    // stay in sight below them.
    auto* schede = new QWidget();
    auto* colonna = new QVBoxLayout(schede);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->setSpacing(10);
    colonna->addWidget(schedaVoce);
    colonna->addWidget(schedaAggiornamenti);
    colonna->addWidget(schedaChiusura);
    colonna->addWidget(CostruisciTerminale());
    colonna->addWidget(CostruisciRegistro());
    colonna->addWidget(CostruisciFile());
    colonna->addStretch(1);
    auto* scorrimento = new QScrollArea();
    scorrimento->setObjectName(QStringLiteral("schede"));
    scorrimento->setFrameShape(QFrame::NoFrame);
    scorrimento->setWidgetResizable(true);
    scorrimento->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scorrimento->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scorrimento->setWidget(schede);
    scorrimento_ = scorrimento;

    constexpr int kMargine = 14;
    constexpr int kSpazio = 10;
    auto* tutto = new QVBoxLayout(this);
    tutto->setContentsMargins(kMargine, kMargine, kMargine, kMargine);
    tutto->setSpacing(kSpazio);
    tutto->addWidget(scorrimento, 1);
    tutto->addLayout(pulsanti);

    // 620 wide, as high as the content needs at that width (the wrapped texts included).
    setFixedWidth(Larghezza);
    const int interno = Larghezza - 2 * kMargine;
    resize(Larghezza, 2 * kMargine + colonna->totalHeightForWidth(interno) + kSpazio + pulsanti->sizeHint().height());
}

QWidget* FinestraImpostazioni::CostruisciFile()
{
    cartellaAssistente_ = Casella(QStringLiteral("cartellaAssistente"),
                                  QStringLiteral("vuoto: ") + CartelleLavoro::RegistriPredefinita());
    auto* etichetta = new QLabel(QStringLiteral("Cartella dell'assistente"));
    etichetta->setBuddy(cartellaAssistente_);
    auto* scheda = FUI::FAva::Card(
        FUI::FAva::VStack({Titolo(QStringLiteral("File")),
                           Spiegazione(QStringLiteral(
                               "L'assistente legge e scrive file (invia_file, ricevi_file, salva_storico) solo in questa "
                               "cartella e in quelle che contiene.")),
                           etichetta, Campo(cartellaAssistente_)},
                          6),
        QStringLiteral("Panel"), QStringLiteral("Border"));
    scheda->setObjectName(QStringLiteral("schedaFile"));
    return scheda;
}

void FinestraImpostazioni::Carica()
{
    // Read without writing the defaults back: nothing reaches the store before "Salva".
    const auto testo = [this](const QString& chiave, const QString& predefinito) {
        return settings_.Contains(chiave) ? settings_.GetString(chiave, predefinito) : predefinito;
    };
    const auto vero = [this](const Voce::Impostazione& i) {
        return settings_.Contains(i.Chiave) ? settings_.GetBool(i.Chiave, i.Predefinito) : i.Predefinito;
    };
    attivo_->setChecked(vero(Voce::Attivo));
    indirizzo_->setText(testo(Voce::ChiaveIndirizzo, IndirizzoPredefinito()));
    voce_->setText(testo(Voce::ChiaveVoce, QString()));
    leggiRighe_->setChecked(vero(Voce::LeggiRigheRicevute));
    avvisi_->setChecked(vero(Voce::AvvisiVocali));
    invioDettatura_->setChecked(vero(Voce::InvioDopoDettatura));

    chiediChiusura_->setChecked(ChiediChiusura());
    CaricaTerminale();
    CaricaRegistro();
    cartellaAssistente_->setText(testo(QStringLiteral("assistente.cartella"), QString()));

    const QString modo = testo(ModiAggiornamento::Chiave, ModiAggiornamento::Predefinito);
    const int scelto = modo_->findData(modo, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    modo_->setCurrentIndex(scelto >= 0 ? scelto : 0);

    // A store that cannot be reached now shows no token; an untouched box then leaves the stored one alone.
    chiaveCaricata_ = ChiaveCantor::Leggi(settings_).Chiave;
    chiave_->setText(chiaveCaricata_);
}

// Tries the address and token as typed, saved or not, without blocking the window.
void FinestraImpostazioni::Prova()
{
    // Each press takes a new number, and only the latest may report. If two presses take 4 and 5
    // and the answer to 4 arrives last, it finds prova_ at 5 and is dropped.
    const int numero = ++prova_;
    Stato(QStringLiteral("provo..."));
    // Copied here because widgets may be touched only on the UI thread; the task works on these
    // strings alone.
    const QString indirizzo = indirizzo_->text().trimmed();
    const QString chiave = chiave_->text().trimmed();
    // The global pool: the application waits for its tasks before it ends, so the answer never finds it gone.
    QPointer<FinestraImpostazioni> finestra(this);
    // The window is looked at only back on the UI thread.
    QThreadPool::globalInstance()->start([finestra, numero, indirizzo, chiave]() mutable {
        QString esito;
        // Nothing would carry an exception from a pool task back to the window, so it is turned
        // into the text to show.
        try {
            esito = Voce::Prova(indirizzo, chiave);
        } catch (const std::exception& errore) {
            esito = QStringLiteral("prova non riuscita: ") + QString::fromUtf8(errore.what());
        }
        // Posted to the application object and not to the window, which may have been deleted
        // while the trial ran; the QPointer is then null and the answer is discarded.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [finestra = std::move(finestra), numero, esito = std::move(esito)] {
                if (finestra && finestra->prova_ == numero)
                    finestra->Stato(esito);
            },
            Qt::QueuedConnection);
    });
}

bool FinestraImpostazioni::Salva()
{
    const QString indirizzo = indirizzo_->text().trimmed();
    const QUrl url(indirizzo, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        Stato("indirizzo non valido (es. " + IndirizzoPredefinito() + ")");
        return false;
    }

    if (!RegistroValido())
        return false;

    // The token first: when the credential store fails, the other settings are still saved and the
    // window stays open to say so.
    std::optional<QString> erroreChiave;
    const QString chiave = chiave_->text().trimmed();
    if (chiave != chiaveCaricata_) {
        erroreChiave = ChiaveCantor::Scrivi(chiave);
        if (!erroreChiave)
            chiaveCaricata_ = chiave;
    }

    settings_.Change(Voce::Attivo.Chiave, attivo_->isChecked());
    settings_.Change(Voce::ChiaveIndirizzo, indirizzo);
    settings_.Change(Voce::ChiaveVoce, voce_->text().trimmed());
    settings_.Change(Voce::LeggiRigheRicevute.Chiave, leggiRighe_->isChecked());
    settings_.Change(Voce::AvvisiVocali.Chiave, avvisi_->isChecked());
    settings_.Change(Voce::InvioDopoDettatura.Chiave, invioDettatura_->isChecked());
    const QList<ModoAggiornamento> modi = ModiAggiornamento::Tutti();
    const int scelto = modo_->currentIndex();
    settings_.Change(ModiAggiornamento::Chiave, modi.value(scelto >= 0 ? scelto : 0).Valore);
    // Written only when changed: a store without the key keeps asking, as before.
    if (chiediChiusura_->isChecked() != ChiediChiusura())
        settings_.Change(ConfermaChiusura::Chiave, chiediChiusura_->isChecked());
    SalvaTerminale();
    SalvaRegistro();
    // Empty: the default again (the log folder), as for a store without the key.
    if (const QString cartella = cartellaAssistente_->text().trimmed(); !cartella.isEmpty())
        settings_.Change(QStringLiteral("assistente.cartella"), cartella);
    else if (settings_.Contains(QStringLiteral("assistente.cartella")))
        settings_.Remove(QStringLiteral("assistente.cartella"));
    // The voice keeps its switches in memory: it follows what the store now holds, saved or not.
    Voce::RileggiImpostazioni();
    try {
        settings_.Save();
    } catch (const std::exception& errore) {
        FUI::FLog::Error("impostazioni non salvate", errore);
        Stato(QStringLiteral("impostazioni non salvate: ") + QString::fromUtf8(errore.what()));
        return false;
    }
    salvato_ = true;
    indirizzo_->setText(indirizzo);
    // Every open terminal takes the new preferences now.
    PreferenzeTerminale::Annuncia();
    CaricaTerminale();

    if (erroreChiave) {
        FUI::FLog::Warning(QStringLiteral("chiave di CANTOR non salvata: ") + *erroreChiave);
        Stato(QStringLiteral("chiave non salvata: ") + *erroreChiave +
              QStringLiteral(" (le altre impostazioni sono salvate)"));
        return true;
    }
    accept();
    return true;
}

QString FinestraImpostazioni::TestoStato() const
{
    return stato_->text();
}

// One line shared by Prova and Salva: each message replaces the previous one. Call it on the UI
// thread only.
void FinestraImpostazioni::Stato(const QString& testo)
{
    stato_->setText(testo);
}

// --- The session logs' folder ---

QWidget* FinestraImpostazioni::CostruisciRegistro()
{
    cartellaRegistri_ = Casella(QStringLiteral("cartellaRegistri"), CartelleLavoro::RegistriPredefinita());
    auto* sfoglia = new QPushButton(QStringLiteral("Sfoglia\u2026"));
    sfoglia->setObjectName(QStringLiteral("sfogliaRegistri"));
    sfoglia->setAutoDefault(false);
    connect(sfoglia, &QPushButton::clicked, this, [this] {
        auto* scelta = new QFileDialog(this, QStringLiteral("Cartella dei registri"), cartellaRegistri_->text());
        scelta->setAttribute(Qt::WA_DeleteOnClose);
        scelta->setFileMode(QFileDialog::Directory);
        scelta->setOption(QFileDialog::ShowDirsOnly);
        connect(scelta, &QFileDialog::fileSelected, this,
                [this](const QString& cartella) { cartellaRegistri_->setText(QDir::toNativeSeparators(cartella)); });
        scelta->open();
    });
    auto* riga = new QWidget();
    auto* disposizione = new QHBoxLayout(riga);
    disposizione->setContentsMargins(0, 0, 0, 0);
    disposizione->setSpacing(8);
    disposizione->addWidget(Campo(cartellaRegistri_), 1);
    disposizione->addWidget(sfoglia);
    auto* scheda = FUI::FAva::Card(
        FUI::FAva::VStack({Titolo(QStringLiteral("Registri")),
                           Spiegazione(QStringLiteral("La cartella dei registri delle sessioni (File > Registra "
                                                      "sessione). Vuota: la cartella NIVARA nei Documenti.")),
                           riga},
                          6),
        QStringLiteral("Panel"), QStringLiteral("Border"));
    scheda->setObjectName(QStringLiteral("schedaRegistri"));
    return scheda;
}

void FinestraImpostazioni::CaricaRegistro()
{
    const QString chiave = QStringLiteral("registro.cartella");
    cartellaRegistri_->setText(settings_.Contains(chiave) ? settings_.GetString(chiave, QString()) : QString());
}

bool FinestraImpostazioni::RegistroValido()
{
    const QString cartella = cartellaRegistri_->text().trimmed();
    if (!cartella.isEmpty() && QDir::isRelativePath(QDir::fromNativeSeparators(cartella))) {
        Stato(QStringLiteral("cartella dei registri: serve un percorso completo (es. ") +
              QDir::toNativeSeparators(CartelleLavoro::RegistriPredefinita()) + u')');
        return false;
    }
    return true;
}

void FinestraImpostazioni::SalvaRegistro()
{
    const QString chiave = QStringLiteral("registro.cartella");
    const QString cartella = cartellaRegistri_->text().trimmed();
    // Empty is the default: the key goes, so a later change of the default applies.
    if (cartella.isEmpty())
        settings_.Remove(chiave);
    else
        settings_.Change(chiave, QDir::cleanPath(QDir::fromNativeSeparators(cartella)));
}

} // namespace Nivara
