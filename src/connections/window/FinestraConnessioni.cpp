#include "connections/window/FinestraConnessioni.h"

#include "connections/record/Tipi.h"
#include "fonda/settings/FSettings.h"
#include "fui/dialogs/FDialog.h"
#include "fui/dialogs/FFiles.h"
#include "fui/kit/FAva.h"
#include "fui/kit/FBox.h"
#include "fui/kit/FElencoNomi.h"
#include "fui/log/FLog.h"
#include "transport/serial/FormatoSeriale.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace Nivara {

namespace {

// Shown by ScegliChiave when the chosen file has the PuTTY extension.
const QString Ppk = QStringLiteral(
    "le chiavi .ppk di PuTTY vanno convertite: PuTTYgen > Conversions > Export OpenSSH key");

QLabel* Etichetta(const QString& testo)
{
    auto* etichetta = new QLabel(testo);
    etichetta->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return etichetta;
}

// The control of a form row, 3 units of air above and below, with an optional button at its right.
QWidget* Campo(QWidget* controllo, QWidget* accanto = nullptr)
{
    auto* campo = new QWidget();
    auto* riga = new QHBoxLayout(campo);
    riga->setContentsMargins(0, 3, 0, 3);
    riga->setSpacing(6);
    riga->addWidget(controllo, 1);
    if (accanto)
        riga->addWidget(accanto);
    return campo;
}

QComboBox* Scelta(const QStringList& voci, const QString& nome)
{
    auto* scelta = new QComboBox();
    scelta->addItems(voci);
    scelta->setObjectName(nome);
    return scelta;
}

QLineEdit* Casella(const QString& nome)
{
    auto* casella = new QLineEdit();
    casella->setObjectName(nome);
    return casella;
}

QPushButton* Pulsante(const QString& testo, const QString& nome, const QString& suggerimento = QString())
{
    auto* pulsante = new QPushButton(testo);
    pulsante->setObjectName(nome);
    if (!suggerimento.isEmpty())
        pulsante->setToolTip(suggerimento);
    return pulsante;
}

// Selects the entry that reads exactly the value, else the one that reads the fallback.
void Seleziona(QComboBox* scelta, const QString& valore, const QString& riserva)
{
    int indice = scelta->findText(valore, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (indice < 0)
        indice = scelta->findText(riserva, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // When neither text is in the list the index is -1, which leaves the box with nothing
    // selected.
    scelta->setCurrentIndex(indice);
}

// The counterpart of Seleziona: with nothing selected, the caller's fallback stands in for the
// text.
QString Testo(const QComboBox* scelta, const QString& riserva)
{
    return scelta->currentIndex() >= 0 ? scelta->currentText() : riserva;
}

// A box that offers values and takes any other typed in (the speed, the format).
void Scrivibile(QComboBox* scelta)
{
    scelta->setEditable(true);
    scelta->setInsertPolicy(QComboBox::NoInsert);
}

void MettiTesto(QComboBox* scelta, const QString& valore)
{
    const int indice = scelta->findText(valore, Qt::MatchExactly | Qt::MatchCaseSensitive);
    scelta->setCurrentIndex(indice);
    if (indice < 0)
        scelta->setEditText(valore);
}

// What the adapter behind a port is, kept beside the path of each entry of the port box.
constexpr int RuoloDescrizione = Qt::UserRole + 1;

// The entries of the port box's list read "path — description"; the box itself shows, and the record
// takes, the path alone.
class VociPorte : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* opzione, const QModelIndex& indice) const override
    {
        QStyledItemDelegate::initStyleOption(opzione, indice);
        const QString descrizione = indice.data(RuoloDescrizione).toString();
        if (!descrizione.isEmpty())
            opzione->text += QStringLiteral("  \u2014  ") + descrizione;
    }
};

} // namespace

// Hides a form row as a whole, including a button beside the control, since both sit in the same
// container. Rows holding a check box have no label.
void FinestraConnessioni::Riga::Visibile(bool si) const
{
    if (etichetta)
        etichetta->setVisible(si);
    campo->setVisible(si);
}

FinestraConnessioni::FinestraConnessioni(FONDA::FSettings& settings, const QString& daScegliere, QWidget* parent,
                                         FontePorte porte)
    : QDialog(parent), settings_(settings),
      porte_(porte ? std::move(porte)
                   : FontePorte([](const QString& tipo) { return Connessione::PorteDescritte(tipo); }))
{
    Costruisci();
    connect(this, &QDialog::finished, this, [this](int) { chiusa_.Complete(risultato_); });

    RiempiElenco(daScegliere);
    if (elenco_->count() == 0) {
        Connessione nuova;
        nuova.Nome = QStringLiteral("Nuova");
        const QList<Connessione::PortaOfferta> presenti = porte_(nuova.Tipo);
        if (!presenti.isEmpty())
            nuova.Porta = presenti.first().Percorso;
        Mostra(nuova);
    }
    // The arrow keys browse the saved records at once; with none, the name of the new one is typed over.
    if (elenco_->count() > 0) {
        elenco_->setFocus(Qt::OtherFocusReason);
    } else {
        FuocoSulNome();
    }
}

FUI::FAsync<std::optional<Connessione>> FinestraConnessioni::Apri(QWidget* control, FONDA::FSettings& settings,
                                                                  const QString& daScegliere)
{
    QWidget* owner = FUI::FDialog::Owner(control, "FinestraConnessioni");
    auto* finestra = new FinestraConnessioni(settings, daScegliere, owner);
    auto esito = finestra->Apri();
    // The result is completed from inside the window's own finished signal, so the window is
    // deleted later, from the event loop, and not while it is still running that signal.
    esito.Then([finestra](const std::optional<Connessione>&) { finestra->deleteLater(); });
    return esito;
}

FUI::FAsync<std::optional<Connessione>> FinestraConnessioni::Apri()
{
    // Modal without a nested event loop: the caller goes on, the result comes with the close.
    open();
    return chiusa_;
}

void FinestraConnessioni::Costruisci()
{
    setWindowTitle(QStringLiteral("Connessioni - NIVARA"));
    resize(720, 500);

    // Left: the toolbar and the saved names.
    auto* nuova = FUI::FAva::ToolbarButton(QStringLiteral("Nuova"), QStringLiteral("Una connessione nuova"),
                                           [this] { Nuova(); });
    nuova->setObjectName(QStringLiteral("nuova"));
    auto* duplica = FUI::FAva::ToolbarButton(QStringLiteral("Duplica"),
                                             QStringLiteral("Una copia della connessione scelta"),
                                             [this] { Duplica(); });
    duplica->setObjectName(QStringLiteral("duplica"));
    auto* elimina = FUI::FAva::ToolbarButton(QStringLiteral("Elimina"), QStringLiteral("Toglie la connessione scelta"),
                                             [this] { Elimina(); });
    elimina->setObjectName(QStringLiteral("elimina"));

    elenco_ = new FUI::FElencoNomi();
    elenco_->setObjectName(QStringLiteral("elenco"));
    elenco_->setFixedWidth(220);
    connect(elenco_, &FUI::FElencoNomi::Scelto, this, [this](const QString& nome) { MostraSalvata(nome); });
    connect(elenco_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { Connetti(); });
    connect(elenco_, &FUI::FElencoNomi::Confermato, this, [this](const QString&) { Connetti(); });

    auto* colonnaSinistra = new QWidget();
    auto* sinistra = new QVBoxLayout(colonnaSinistra);
    sinistra->setContentsMargins(0, 0, 0, 0);
    sinistra->setSpacing(6);
    sinistra->addWidget(FUI::FAva::HStack({nuova, duplica, elimina}, 2));
    sinistra->addWidget(elenco_, 1);
    auto* scheda = FUI::FAva::Card(colonnaSinistra);

    // Right: the form, fifteen rows of which the type decides which are shown.
    nome_ = Casella(QStringLiteral("nome"));
    tipo_ = Scelta(Tipi::Elenco(), QStringLiteral("tipo"));
    porta_ = Scelta({}, QStringLiteral("porta"));
    // A socat link or any other path can be typed in.
    porta_->setEditable(true);
    porta_->setInsertPolicy(QComboBox::NoInsert);
    porta_->setItemDelegate(new VociPorte(porta_));
    auto* aggiorna = Pulsante(QStringLiteral("\u21BB"), QStringLiteral("aggiornaPorte"),
                              QStringLiteral("Aggiorna l'elenco delle porte"));
    baud_ = Scelta(Connessione::Velocita(), QStringLiteral("baud"));
    formato_ = Scelta(FormatoSeriale::Elenco(), QStringLiteral("formato"));
    Scrivibile(baud_);
    Scrivibile(formato_);
    flusso_ = Scelta(FormatoSeriale::Flussi(), QStringLiteral("flusso"));
    dtr_ = Scelta(FormatoSeriale::StatiLinea(), QStringLiteral("dtr"));
    rts_ = Scelta(FormatoSeriale::StatiLinea(), QStringLiteral("rts"));
    host_ = Casella(QStringLiteral("host"));
    numero_ = Casella(QStringLiteral("numero"));
    opzioni_ = Casella(QStringLiteral("opzioni"));
    invio_ = Scelta(Connessione::Invii(), QStringLiteral("invio"));
    eco_ = new QCheckBox(QStringLiteral("Eco locale"));
    eco_->setObjectName(QStringLiteral("eco"));
    lf_ = new QCheckBox(QStringLiteral("LF ricevuto \u2192 CR+LF"));
    lf_->setObjectName(QStringLiteral("lf"));
    cr_ = new QCheckBox(QStringLiteral("CR ricevuto \u2192 CR+LF"));
    cr_->setObjectName(QStringLiteral("cr"));
    riconnetti_ = new QCheckBox(QStringLiteral("Riconnetti automaticamente"));
    riconnetti_->setObjectName(QStringLiteral("riconnetti"));
    riconnetti_->setToolTip(QStringLiteral("Una porta seriale si riapre appena il dispositivo torna; "
                                           "un host si riprova dopo 1, 2, 4, 8, 16, 30 secondi"));
    chiave_ = Casella(QStringLiteral("chiave"));
    chiave_->setPlaceholderText(QStringLiteral("vuoto: le chiavi di ~/.ssh e l'agent"));
    auto* sfoglia = Pulsante(QStringLiteral("Sfoglia\u2026"), QStringLiteral("sfoglia"),
                             QStringLiteral("La chiave privata OpenSSH (id_ed25519, id_rsa...)"));
    etichettaHost_ = Etichetta(QStringLiteral("Host"));
    programma_ = Casella(QStringLiteral("programma"));
    programma_->setPlaceholderText(QStringLiteral("vuoto: la shell dell'utente"));
    argomenti_ = Casella(QStringLiteral("argomenti"));
    cartella_ = Casella(QStringLiteral("cartella"));
    cartella_->setPlaceholderText(QStringLiteral("vuoto: la cartella home"));

    connect(tipo_, &QComboBox::currentIndexChanged, this, [this](int) { TipoCambiato(); });
    connect(aggiorna, &QPushButton::clicked, this, [this] { RiempiPorte(porta_->currentText().trimmed()); });
    connect(sfoglia, &QPushButton::clicked, this, [this] { ScegliChiave(); });

    auto* modulo = new QWidget();
    auto* griglia = new QGridLayout(modulo);
    griglia->setContentsMargins(0, 0, 0, 0);
    griglia->setHorizontalSpacing(0);
    griglia->setVerticalSpacing(8);
    griglia->setColumnMinimumWidth(0, 130);
    griglia->setColumnStretch(1, 1);
    int numeroRiga = 0;
    auto aggiungi = [&](QLabel* etichetta, QWidget* controllo, QWidget* accanto = nullptr) {
        QWidget* campo = Campo(controllo, accanto);
        if (etichetta) {
            etichetta->setFixedWidth(130);
            etichetta->setBuddy(controllo);
            griglia->addWidget(etichetta, numeroRiga, 0, Qt::AlignVCenter);
        }
        griglia->addWidget(campo, numeroRiga, 1);
        ++numeroRiga;
        return Riga{etichetta, campo};
    };
    aggiungi(Etichetta(QStringLiteral("Nome")), nome_);
    aggiungi(Etichetta(QStringLiteral("Tipo")), tipo_);
    rigaPorta_ = aggiungi(Etichetta(QStringLiteral("Porta")), porta_, aggiorna);
    rigaBaud_ = aggiungi(Etichetta(QStringLiteral("Baud")), baud_);
    rigaFormato_ = aggiungi(Etichetta(QStringLiteral("Formato")), formato_);
    rigaFlusso_ = aggiungi(Etichetta(QStringLiteral("Flusso")), flusso_);
    rigaDtr_ = aggiungi(Etichetta(QStringLiteral("DTR all'apertura")), dtr_);
    rigaRts_ = aggiungi(Etichetta(QStringLiteral("RTS all'apertura")), rts_);
    rigaHost_ = aggiungi(etichettaHost_, host_);
    rigaNumero_ = aggiungi(Etichetta(QStringLiteral("Porta TCP")), numero_);
    rigaOpzioni_ = aggiungi(Etichetta(QStringLiteral("Opzioni ssh")), opzioni_);
    rigaInvio_ = aggiungi(Etichetta(QStringLiteral("Invio manda")), invio_);
    rigaEco_ = aggiungi(nullptr, eco_);
    rigaLf_ = aggiungi(nullptr, lf_);
    rigaCr_ = aggiungi(nullptr, cr_);
    aggiungi(nullptr, riconnetti_);
    rigaChiave_ = aggiungi(Etichetta(QStringLiteral("Chiave privata")), chiave_, sfoglia);
    rigaProgramma_ = aggiungi(Etichetta(QStringLiteral("Programma")), programma_);
    rigaArgomenti_ = aggiungi(Etichetta(QStringLiteral("Argomenti")), argomenti_);
    rigaCartella_ = aggiungi(Etichetta(QStringLiteral("Cartella")), cartella_);
    griglia->setRowStretch(numeroRiga, 1);

    auto* scorrimento = new QScrollArea();
    scorrimento->setWidgetResizable(true);
    scorrimento->setFrameShape(QFrame::NoFrame);
    scorrimento->setWidget(modulo);

    messaggio_ = new QLabel();
    messaggio_->setObjectName(QStringLiteral("messaggio"));
    messaggio_->setWordWrap(true);
    messaggio_->setStyleSheet(QStringLiteral("color: #c0392b;"));

    auto* salva = Pulsante(QStringLiteral("Salva"), QStringLiteral("salva"));
    auto* connetti = Pulsante(QStringLiteral("Connetti"), QStringLiteral("connetti"));
    auto* chiudi = Pulsante(QStringLiteral("Chiudi"), QStringLiteral("chiudi"));
    connect(salva, &QPushButton::clicked, this, [this] { Salva(); });
    connect(connetti, &QPushButton::clicked, this, [this] { Connetti(); });
    connect(chiudi, &QPushButton::clicked, this, &QDialog::reject);
    auto* pulsanti = new QHBoxLayout();
    pulsanti->setSpacing(8);
    pulsanti->addStretch(1);
    pulsanti->addWidget(salva);
    pulsanti->addWidget(connetti);
    pulsanti->addWidget(chiudi);

    auto* destra = new QVBoxLayout();
    destra->setSpacing(8);
    destra->addWidget(scorrimento, 1);
    destra->addWidget(messaggio_);
    destra->addLayout(pulsanti);

    auto* tutto = new QHBoxLayout(this);
    tutto->setContentsMargins(12, 12, 12, 12);
    tutto->setSpacing(10);
    tutto->addWidget(scheda);
    tutto->addLayout(destra, 1);

    // Return in a text box must not press whichever button a dialog would pick as default.
    for (QPushButton* pulsante : findChildren<QPushButton*>())
        pulsante->setAutoDefault(false);
}

QString FinestraConnessioni::TipoScelto() const
{
    return Testo(tipo_, Tipi::Seriale);
}

// Reads the names from the settings again, so the list follows what was just written or removed,
// and passes on the name to be chosen.
void FinestraConnessioni::RiempiElenco(const QString& nome)
{
    elenco_->Riempi(Connessione::Nomi(settings_), nome);
}

// If the record has gone from the settings since the list was filled, the form shows the defaults
// under that name.
void FinestraConnessioni::MostraSalvata(const QString& nome)
{
    std::optional<Connessione> record = Connessione::Leggi(settings_, nome);
    if (!record) {
        record.emplace();
        record->Nome = nome;
    }
    Mostra(*record);
}

void FinestraConnessioni::Mostra(const Connessione& record)
{
    messaggio_->clear();
    nome_->setText(record.Nome);
    {
        // The form adapts once, at the end, when every box holds the record.
        const QSignalBlocker fermo(tipo_);
        const int tipo = Tipi::Elenco().indexOf(record.Tipo);
        tipo_->setCurrentIndex(tipo >= 0 ? tipo : 0);
    }
    RiempiPorte(record.Porta);
    MettiTesto(baud_, QString::number(record.Baud));
    MettiTesto(formato_, record.Formato);
    Seleziona(flusso_, record.Flusso, FormatoSeriale::Flussi().first());
    Seleziona(dtr_, record.Dtr, FormatoSeriale::StatiLinea().first());
    Seleziona(rts_, record.Rts, FormatoSeriale::StatiLinea().first());
    host_->setText(record.Host);
    numero_->setText(QString::number(record.Numero));
    opzioni_->setText(record.OpzioniSsh);
    chiave_->setText(record.ChiaveSsh);
    programma_->setText(record.Programma);
    argomenti_->setText(record.Argomenti);
    cartella_->setText(record.Cartella);
    eco_->setChecked(record.Eco);
    lf_->setChecked(record.Lf);
    cr_->setChecked(record.Cr);
    riconnetti_->setChecked(record.Riconnetti);
    Seleziona(invio_, record.Invio, QStringLiteral("CR"));
    TipoCambiato();
}

void FinestraConnessioni::TipoCambiato()
{
    const QString tipo = TipoScelto();
    const bool seriale = Tipi::DiSeriale(tipo);
    const bool rete = Tipi::DiRete(tipo);
    const bool ssh = tipo == Tipi::Ssh;
    const bool interattivo = Tipi::Interattivo(tipo);
    for (const Riga* riga : {&rigaPorta_, &rigaBaud_, &rigaFormato_, &rigaFlusso_, &rigaDtr_, &rigaRts_})
        riga->Visibile(seriale);
    for (const Riga* riga : {&rigaHost_, &rigaNumero_})
        riga->Visibile(rete);
    for (const Riga* riga : {&rigaOpzioni_, &rigaChiave_})
        riga->Visibile(ssh);
    for (const Riga* riga : {&rigaProgramma_, &rigaArgomenti_, &rigaCartella_})
        riga->Visibile(tipo == Tipi::Locale);
    for (const Riga* riga : {&rigaInvio_, &rigaEco_, &rigaLf_, &rigaCr_})
        riga->Visibile(!interattivo);
    etichettaHost_->setText(ssh ? QStringLiteral("utente@host") : QStringLiteral("Host"));

    if (seriale)
        RiempiPorte(porta_->currentText().trimmed());
    if (rete) {
        // A port that is some type's default follows the type; one the user typed stays.
        const QString numero = numero_->text();
        if (numero.isEmpty() || numero == QLatin1String("22") || numero == QLatin1String("23") ||
            numero == QLatin1String("4001"))
            numero_->setText(QString::number(Tipi::PortaDiSerie(tipo)));
    }
}

void FinestraConnessioni::RiempiPorte(const QString& voluta)
{
    QList<Connessione::PortaOfferta> porte = porte_(TipoScelto());
    // A saved port that is not plugged in stays selectable.
    const auto presente = [&voluta](const Connessione::PortaOfferta& porta) { return porta.Percorso == voluta; };
    if (!voluta.isEmpty() && std::none_of(porte.cbegin(), porte.cend(), presente))
        porte.prepend({voluta, QString()});
    porta_->clear();
    int scelta = porte.isEmpty() ? -1 : 0;
    for (const Connessione::PortaOfferta& porta : porte) {
        if (!voluta.isEmpty() && porta.Percorso == voluta)
            scelta = porta_->count();
        porta_->addItem(porta.Percorso);
        porta_->setItemData(porta_->count() - 1, porta.Descrizione, RuoloDescrizione);
        if (!porta.Descrizione.isEmpty())
            porta_->setItemData(porta_->count() - 1, porta.Descrizione, Qt::ToolTipRole);
    }
    porta_->setCurrentIndex(scelta);
    if (scelta < 0)
        porta_->setEditText(QString());
}

std::optional<Connessione> FinestraConnessioni::Leggi()
{
    const QString nome = nome_->text().trimmed();
    if (const auto errore = Connessione::NomeNonValido(nome)) {
        Avviso(*errore);
        return std::nullopt;
    }
    const QString tipo = TipoScelto();
    int numero = Tipi::PortaDiSerie(tipo);
    if (Tipi::DiRete(tipo)) {
        // The user's way of writing numbers, but a plain integer: no thousands separators.
        QLocale locale;
        locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
        bool letto = false;
        const int valore = locale.toInt(numero_->text().trimmed(), &letto);
        if (!letto || valore < 1 || valore > 65535) {
            Avviso(QStringLiteral("porta TCP non valida"));
            return std::nullopt;
        }
        numero = valore;
        if (host_->text().trimmed().isEmpty()) {
            Avviso(QStringLiteral("manca l'host"));
            return std::nullopt;
        }
    }
    int baud = 115200;
    if (Tipi::DiSeriale(tipo)) {
        // Any positive speed; the format as the transport reads it.
        bool letto = false;
        const QString velocita = baud_->currentText().trimmed();
        baud = velocita.toInt(&letto);
        if (!letto || baud <= 0) {
            Avviso(QStringLiteral("velocita' non valida: ") + velocita);
            return std::nullopt;
        }
        try {
            FormatoSeriale::Leggi(formato_->currentText());
        } catch (const std::invalid_argument& errore) {
            Avviso(QString::fromUtf8(errore.what()));
            return std::nullopt;
        }
    }
    messaggio_->clear();

    Connessione record;
    record.Nome = nome;
    record.Tipo = tipo;
    record.Porta = porta_->currentText().trimmed(); // picked or typed
    record.Baud = baud;
    record.Formato = formato_->currentText().trimmed().isEmpty() ? QStringLiteral("8N1")
                                                                 : formato_->currentText().trimmed().toUpper();
    record.Flusso = Testo(flusso_, record.Flusso);
    record.Dtr = Testo(dtr_, record.Dtr);
    record.Rts = Testo(rts_, record.Rts);
    record.Host = host_->text().trimmed();
    record.Numero = numero;
    record.OpzioniSsh = opzioni_->text().trimmed();
    record.ChiaveSsh = chiave_->text().trimmed();
    if (tipo == Tipi::Locale) {
        record.Programma = programma_->text().trimmed();
        record.Argomenti = argomenti_->text().trimmed();
        record.Cartella = cartella_->text().trimmed();
    }
    record.Eco = eco_->isChecked();
    record.Lf = lf_->isChecked();
    record.Cr = cr_->isChecked();
    record.Riconnetti = riconnetti_->isChecked();
    record.Invio = Testo(invio_, QStringLiteral("CR"));
    return record;
}

// Compares against the saved names alone; the name found is not reserved until the record is
// saved.
QString FinestraConnessioni::NomeLibero(const QString& base)
{
    return FUI::FElencoNomi::NomeLibero(Connessione::Nomi(settings_), base);
}

void FinestraConnessioni::FuocoSulNome()
{
    nome_->setFocus(Qt::OtherFocusReason);
    nome_->selectAll();
}

void FinestraConnessioni::Nuova()
{
    elenco_->Nessuna();
    Connessione nuova;
    nuova.Nome = NomeLibero(QStringLiteral("Nuova"));
    const QList<Connessione::PortaOfferta> presenti = porte_(nuova.Tipo);
    if (!presenti.isEmpty())
        nuova.Porta = presenti.first().Percorso;
    Mostra(nuova);
    FuocoSulNome();
}

// Copies what the form shows, unsaved changes included, and not the stored record. A form that
// fails its checks stops here with its message.
void FinestraConnessioni::Duplica()
{
    std::optional<Connessione> copia = Leggi();
    if (!copia)
        return;
    copia->Nome = NomeLibero(copia->Nome);
    // As in Nuova, dropping the choice keeps the original from being treated as renamed when the
    // copy is saved.
    elenco_->Nessuna();
    Mostra(*copia);
    FuocoSulNome();
}

// Decides whether saving needs a question. With "a" chosen, saving as "a" updates it and saving as
// a free name "b" renames it, both at once; if "b" is another saved record, the user is asked
// before it is replaced.
void FinestraConnessioni::Salva()
{
    const std::optional<Connessione> record = Leggi();
    if (!record)
        return;
    const std::optional<QString> scelto = elenco_->Scelta();
    std::optional<QString> esistente;
    for (const QString& nome : Connessione::Nomi(settings_))
        if (FUI::FElencoNomi::Uguali(nome, record->Nome)) {
            // Keeps the spelling in the settings, which may differ from the one just typed.
            esistente = nome;
            break;
        }
    // No question when the name is free or belongs to the record being edited.
    if (!esistente || (scelto && FUI::FElencoNomi::Uguali(*scelto, record->Nome))) {
        Scrivi(*record, scelto, esistente);
        return;
    }
    // The answer comes after this method has returned. The callback therefore holds copies of the
    // record and names, and a guarded pointer that turns null if the window is destroyed.
    QPointer<FinestraConnessioni> io(this);
    try {
        Chiedi(QStringLiteral("Esiste gia' una connessione \u00AB") + record->Nome +
               QStringLiteral("\u00BB. Sostituirla?"))
            .Then([io, record = *record, scelto, esistente](bool si) {
                if (si && io)
                    io->Scrivi(record, scelto, esistente);
            });
    } catch (const std::logic_error& e) {
        // Without the question there is no consent to replace the other record, so nothing is
        // written.
        FUI::FLog::Error(QStringLiteral("connessioni: la domanda non si apre"), e);
    }
}

// Stores the record, then removes what it replaces. Renaming "a" to a free "b" writes the group of
// "b" and then takes away "a"; replacing an existing "b" also clears and rewrites that group in
// between.
void FinestraConnessioni::Scrivi(const Connessione& record, const std::optional<QString>& scelto,
                                 const std::optional<QString>& esistente)
{
    try {
        // Salva checks the whole record before it writes anything, so a refused one leaves the file as it
        // was; the old groups go only once the new one is known to be good.
        record.Salva(settings_);
        if (esistente) {
            // The group is written again from empty: no key of the type it had before stays behind.
            Connessione::Togli(settings_, *esistente);
            record.Salva(settings_);
        }
        // Names that count as equal are left out: their group was dealt with just above, and Togli
        // ignores case, so removing it here could delete the record just written.
        if (scelto && !FUI::FElencoNomi::Uguali(*scelto, record.Nome))
            Connessione::Togli(settings_, *scelto); // renamed
    } catch (const std::invalid_argument& e) {
        // A refused record is the user's to correct, so the text is shown as it comes and not
        // logged. This handler must precede the one for std::exception, its base class, or it
        // would not be reached.
        Avviso(QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception& e) {
        FUI::FLog::Error(QStringLiteral("connessione non salvata: ") + record.Nome, e);
        Avviso(QStringLiteral("connessione non salvata: ") + QString::fromUtf8(e.what()));
        return;
    }
    FUI::FLog::Info(QStringLiteral("connessione salvata: ") + record.Nome + QStringLiteral(" (") +
                    record.Riassunto() + u')');
    // Reached after a successful save; the failures above return earlier and leave the form as the
    // user filled it.
    RiempiElenco(record.Nome);
}

// Works on the name chosen in the list, not on the one in the name box. With none chosen, as for
// an unsaved draft, there is nothing to remove.
void FinestraConnessioni::Elimina()
{
    const std::optional<QString> scelto = elenco_->Scelta();
    if (!scelto)
        return;
    QPointer<FinestraConnessioni> io(this);
    const QString nome = *scelto;
    try {
        Chiedi(QStringLiteral("Eliminare la connessione \u00AB") + nome + QStringLiteral("\u00BB?"))
            .Then([io, nome](bool si) {
                if (!si || !io)
                    return;
                // The outer handler is there for a question that does not open; an error while
                // removing arises later, in the callback, and has to be caught here.
                try {
                    Connessione::Togli(io->settings_, nome);
                } catch (const std::exception& e) {
                    FUI::FLog::Error(QStringLiteral("connessione non eliminata: ") + nome, e);
                    io->Avviso(QStringLiteral("connessione non eliminata: ") + QString::fromUtf8(e.what()));
                    return;
                }
                FUI::FLog::Info(QStringLiteral("connessione eliminata: ") + nome);
                io->RiempiElenco(QString());
            });
    } catch (const std::logic_error& e) {
        FUI::FLog::Error(QStringLiteral("connessioni: la domanda non si apre"), e);
    }
}

void FinestraConnessioni::ScegliChiave()
{
    const QString cartellaSsh = QDir::home().filePath(QStringLiteral(".ssh"));
    // Suggests the usual key folder when no folder is remembered yet; one remembered from earlier
    // is left as it is.
    if (QDir(cartellaSsh).exists() && FUI::FFiles::RememberedFolder().isEmpty())
        FUI::FFiles::SetRememberedFolder(cartellaSsh);
    QPointer<FinestraConnessioni> io(this);
    try {
        FUI::FFiles::OpenAsync(this, QStringLiteral("Chiave privata SSH (formato OpenSSH)"),
                               {QStringLiteral("Chiavi OpenSSH|id_*;*.pem;*.key"), QStringLiteral("Tutti i file|*")})
            .Then([io](const std::optional<QString>& percorso) {
                // No path means the user chose no file, and the key box then keeps its text.
                if (!io || !percorso)
                    return;
                io->chiave_->setText(*percorso);
                // Saved all the same: the SSH transport refuses it when connecting.
                if (percorso->size() >= 4 && percorso->endsWith(QStringLiteral(".ppk"), Qt::CaseInsensitive))
                    io->Avviso(Ppk);
                else
                    io->messaggio_->clear();
            });
    } catch (const std::logic_error& e) {
        // The picker is a convenience, so its failure is logged and the path can still be typed.
        FUI::FLog::Error(QStringLiteral("connessioni: la scelta della chiave non si apre"), e);
    }
}

void FinestraConnessioni::Connetti()
{
    std::optional<Connessione> record = Leggi();
    if (!record)
        return;
    // Connected from here, with its options in view: the record is the user's own from now on.
    try {
        Connessione::Accetta(settings_, record->Nome);
    } catch (const std::exception& e) {
        FUI::FLog::Error(QStringLiteral("impostazioni non salvate"), e);
    }
    risultato_ = std::move(record);
    accept();
}

FUI::FAsync<bool> FinestraConnessioni::Chiedi(const QString& domanda)
{
    // A yes/no question in the program's own words, whatever language the kit's texts are in.
    FUI::FAsync<bool> risposta;
    FUI::FDialog::Choose(this, FUI::FDialogKind::Question, QStringLiteral("Conferma"), domanda,
                         {QStringLiteral("No"), QStringLiteral("S\u00EC")})
        .Then([risposta](int scelta) { risposta.Complete(scelta == 1); });
    return risposta;
}

// The text stays until Mostra loads a record, Leggi passes its checks or a key file without the
// .ppk ending is picked.
void FinestraConnessioni::Avviso(const QString& testo)
{
    messaggio_->setText(testo);
}

} // namespace Nivara
