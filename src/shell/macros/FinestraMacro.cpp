/*
 * Lets the user edit the stored macros: a list of names at the left drives a form at the right,
 * and the settings change only through Salva or a confirmed Elimina. RiempiElenco loads the names,
 * a choice goes through MostraSalvata to Mostra, which fills the form, and Leggi turns the form
 * back into a checked Macro for Salva, Prova and Duplica. The list's selection is shared state: it
 * tells Salva which stored macro the form stands for, so Nuova and Duplica clear it before they
 * show an unsaved one. Closing the dialog completes the FAsync that Apri handed out.
 */
#include "shell/macros/FinestraMacro.h"

#include "connections/record/Connessione.h"
#include "fonda/settings/FSettings.h"
#include "fui/dialogs/FDialog.h"
#include "fui/kit/FAva.h"
#include "fui/kit/FBox.h"
#include "fui/kit/FElencoNomi.h"
#include "fui/log/FLog.h"
#include "shell/look/Marchio.h"

#include <QCheckBox>
#include <QFont>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace Nivara {

namespace {

// An editor of a form row, 3 units of air above and below.
QWidget* Campo(QWidget* controllo, Qt::Alignment allineamento = {})
{
    auto* campo = new QWidget();
    auto* riga = new QHBoxLayout(campo);
    riga->setContentsMargins(0, 3, 0, 3);
    riga->setSpacing(0);
    // Without an alignment the control takes the whole width of the row; with one it keeps its own
    // width and the stretch after it takes the rest.
    riga->addWidget(controllo, allineamento ? 0 : 1, allineamento);
    if (allineamento)
        riga->addStretch(1);
    return campo;
}

QPushButton* Pulsante(const QString& testo, const QString& nome)
{
    auto* pulsante = new QPushButton(testo);
    pulsante->setObjectName(nome);
    pulsante->setAutoDefault(false); // Return in a text box must not press it
    return pulsante;
}

} // namespace

FinestraMacro::FinestraMacro(FONDA::FSettings& settings, Esegui esegui, QWidget* parent)
    : QDialog(parent), settings_(settings), esegui_(std::move(esegui))
{
    // The widgets must exist first: filling the list and showing a macro both write into them.
    Costruisci();
    // QDialog emits finished for accept, reject and the window's close button alike, so whoever
    // waits on Apri is told in each case.
    connect(this, &QDialog::finished, this, [this](int) { chiusa_.Complete(); });
    RiempiElenco(std::nullopt);
    // With no stored macro there is no name to choose, so the form gets a fresh macro with the
    // defaults of Macro instead of staying blank.
    if (elenco_->count() == 0 && !elenco_->Scelta()) {
        Macro nuova;
        nuova.Nome = QStringLiteral("Nuova macro");
        Mostra(nuova);
    }
    // The arrow keys browse the stored macros at once; with none, the name of the new one is typed over.
    if (elenco_->count() > 0) {
        elenco_->setFocus(Qt::OtherFocusReason);
    } else {
        nome_->setFocus(Qt::OtherFocusReason);
        nome_->selectAll();
    }
}

FUI::FAsync<void> FinestraMacro::Apri(QWidget* control, FONDA::FSettings& settings, Esegui esegui)
{
    QWidget* owner = FUI::FDialog::Owner(control, "FinestraMacro");
    auto* finestra = new FinestraMacro(settings, std::move(esegui), owner);
    auto esito = finestra->Apri();
    // The completion starts from the dialog's own finished signal, so the deletion is left to the
    // event loop; a direct delete would destroy the object while it is still emitting.
    esito.Then([finestra] { finestra->deleteLater(); });
    return esito;
}

FUI::FAsync<void> FinestraMacro::Apri()
{
    // Modal without a nested event loop: the caller goes on, the completion comes with the close.
    open();
    return chiusa_;
}

void FinestraMacro::Costruisci()
{
    setWindowTitle(QStringLiteral("Macro - NIVARA"));
    resize(760, 520);

    // Left: the names, with their toolbar docked at the bottom of the card.
    elenco_ = new FUI::FElencoNomi();
    elenco_->setObjectName(QStringLiteral("elenco"));
    elenco_->setFixedWidth(200);
    // A choice fills the form from the settings, over whatever was typed there.
    connect(elenco_, &FUI::FElencoNomi::Scelto, this, [this](const QString& nome) { MostraSalvata(nome); });
    auto* nuova = FUI::FAva::ToolbarButton(QStringLiteral("Nuova"), QStringLiteral("Una macro nuova"), [this] { Nuova(); });
    nuova->setObjectName(QStringLiteral("nuova"));
    auto* duplica = FUI::FAva::ToolbarButton(QStringLiteral("Duplica"), QStringLiteral("Una copia della macro scelta"),
                                             [this] { Duplica(); });
    duplica->setObjectName(QStringLiteral("duplica"));
    auto* elimina = FUI::FAva::ToolbarButton(QStringLiteral("Elimina"), QStringLiteral("Toglie la macro scelta"),
                                             [this] { Elimina(); });
    elimina->setObjectName(QStringLiteral("elimina"));
    auto* colonnaSinistra = new QWidget();
    auto* sinistra = new QVBoxLayout(colonnaSinistra);
    sinistra->setContentsMargins(0, 0, 0, 0);
    sinistra->setSpacing(6);
    sinistra->addWidget(elenco_, 1);
    sinistra->addWidget(FUI::FAva::HStack({nuova, duplica, elimina}, 4));
    auto* scheda = FUI::FAva::Card(colonnaSinistra, QStringLiteral("Panel"), QStringLiteral("Border"));

    // Right: the form.
    nome_ = new QLineEdit();
    nome_->setObjectName(QStringLiteral("nome"));
    righe_ = new QPlainTextEdit();
    righe_->setObjectName(QStringLiteral("righe"));
    // Without wrapping, one visible line is exactly one line of the macro.
    righe_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the next field here too; a tab to be sent is written \t.
    righe_->setTabChangesFocus(true);
    righe_->setMinimumHeight(160);
    QFont mono;
    // Qt takes the first of these families that is installed; the style hint below asks for
    // another fixed-width font if none is.
    mono.setFamilies({QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral("Menlo"),
                      QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    righe_->setFont(mono);
    auto* suggerimento =
        new QLabel(QStringLiteral("Una riga per riga da mandare. Sequenze: \\r \\n \\t \\e (ESC) \\0 \\\\ \\xHH "
                                  "(un byte, es. \\x1B)."));
    suggerimento->setObjectName(QStringLiteral("suggerimento"));
    suggerimento->setWordWrap(true);
    // Opacity rather than a fixed colour: the hint fades whatever text colour the current theme
    // gives it.
    auto* velo = new QGraphicsOpacityEffect(suggerimento);
    velo->setOpacity(0.7);
    suggerimento->setGraphicsEffect(velo);
    invio_ = new QCheckBox(QStringLiteral("Invio dopo ogni riga"));
    invio_->setObjectName(QStringLiteral("invio"));
    pausa_ = new QLineEdit();
    pausa_->setObjectName(QStringLiteral("pausa"));
    pausa_->setFixedWidth(80);
    tasto_ = new QLineEdit();
    tasto_->setObjectName(QStringLiteral("tasto"));
    tasto_->setPlaceholderText(QStringLiteral("es. Ctrl+Alt+1, Shift+F6"));

    auto* modulo = new QWidget();
    auto* griglia = new QGridLayout(modulo);
    griglia->setContentsMargins(0, 0, 0, 0);
    griglia->setHorizontalSpacing(8);
    griglia->setVerticalSpacing(0);
    griglia->setColumnMinimumWidth(0, 130);
    griglia->setColumnStretch(1, 1);
    // Puts a label in column 0 of a row and ties it to its editor. inAlto is for a tall editor:
    // the label then stays beside its first line instead of being centred on its height.
    const auto etichetta = [griglia](int riga, const QString& testo, QWidget* compagno, bool inAlto = false) {
        auto* label = new QLabel(testo);
        label->setFixedWidth(130);
        label->setBuddy(compagno);
        if (inAlto) {
            label->setContentsMargins(0, 6, 0, 0);
            griglia->addWidget(label, riga, 0, Qt::AlignTop);
        } else {
            griglia->addWidget(label, riga, 0, Qt::AlignVCenter);
        }
    };
    etichetta(0, QStringLiteral("Nome"), nome_);
    griglia->addWidget(Campo(nome_), 0, 1);
    etichetta(1, QStringLiteral("Righe"), righe_, true);
    griglia->addWidget(Campo(righe_), 1, 1);
    suggerimento->setContentsMargins(0, 2, 0, 6);
    griglia->addWidget(suggerimento, 2, 1);
    griglia->addWidget(Campo(invio_), 3, 1);
    etichetta(4, QStringLiteral("Pausa fra righe (ms)"), pausa_);
    griglia->addWidget(Campo(pausa_, Qt::AlignLeft), 4, 1);
    etichetta(5, QStringLiteral("Tasto rapido"), tasto_);
    griglia->addWidget(Campo(tasto_), 5, 1);
    // Only the row of the macro's lines grows, so the extra height of a larger window goes to that
    // editor.
    griglia->setRowStretch(1, 1);

    errore_ = new QLabel();
    errore_->setObjectName(QStringLiteral("errore"));
    errore_->setWordWrap(true);
    errore_->setStyleSheet(QStringLiteral("color: #c0392b;"));

    auto* salva = Pulsante(QStringLiteral("Salva"), QStringLiteral("salva"));
    auto* prova = Pulsante(QStringLiteral("Prova"), QStringLiteral("prova"));
    Marchio::Principale(prova);
    auto* chiudi = Pulsante(QStringLiteral("Chiudi"), QStringLiteral("chiudi"));
    connect(salva, &QPushButton::clicked, this, [this] { Salva(); });
    connect(prova, &QPushButton::clicked, this, [this] { Prova(); });
    connect(chiudi, &QPushButton::clicked, this, &QDialog::reject);
    auto* pulsanti = new QHBoxLayout();
    pulsanti->setSpacing(8);
    pulsanti->addStretch(1);
    pulsanti->addWidget(salva);
    pulsanti->addWidget(prova);
    pulsanti->addWidget(chiudi);

    auto* destra = new QVBoxLayout();
    destra->setSpacing(8);
    destra->addWidget(modulo, 1);
    destra->addWidget(errore_);
    destra->addLayout(pulsanti);

    // Controls built above without a parent become children of the dialog through this layout, and
    // are deleted with it.
    auto* tutto = new QHBoxLayout(this);
    tutto->setContentsMargins(10, 10, 10, 10);
    tutto->setSpacing(10); // the card's margin to its right
    tutto->addWidget(scheda);
    tutto->addLayout(destra, 1);
}

// Reads the names anew from the settings, so a save or a removal shows up here. The given name is
// the one to be selected; none leaves the selection to the list.
void FinestraMacro::RiempiElenco(const std::optional<QString>& nome)
{
    elenco_->Riempi(Macro::Nomi(settings_), nome);
}

void FinestraMacro::MostraSalvata(const QString& nome)
{
    std::optional<Macro> macro = Macro::Leggi(settings_, nome);
    // A name whose macro cannot be read back still opens the form, with that name and default
    // values.
    if (!macro) {
        macro.emplace();
        macro->Nome = nome;
    }
    Mostra(*macro);
}

// Fills the form only and leaves the list's selection alone: a caller showing an unsaved macro
// clears that itself. The lines are joined with a newline, which Leggi splits again.
void FinestraMacro::Mostra(const Macro& macro)
{
    errore_->clear();
    nome_->setText(macro.Nome);
    righe_->setPlainText(macro.Righe.join(u'\n'));
    invio_->setChecked(macro.Invio);
    pausa_->setText(QString::number(macro.Pausa));
    tasto_->setText(macro.Tasto);
}

// Builds a macro from the form, or shows the first error and gives none. The checks run in the
// order name, pause, key, whole macro, and each one is skipped once an error is set, so the
// message names the topmost problem.
std::optional<Macro> FinestraMacro::Leggi()
{
    Macro macro;
    macro.Nome = nome_->text().trimmed();
    std::optional<QString> errore = Connessione::NomeNonValido(macro.Nome);
    bool letta = false;
    // An empty or non-numeric text leaves letta false and is refused. A negative number passes
    // this check and is raised to 0 below: " 250 " gives 250, "-5" gives 0.
    const int pausa = pausa_->text().trimmed().toInt(&letta);
    if (!errore && !letta)
        errore = QStringLiteral("pausa non valida");
    macro.Tasto = tasto_->text().trimmed();
    if (!errore && !macro.Tasto.isEmpty() && !Macro::TastoValido(macro.Tasto))
        errore = QStringLiteral("tasto non valido: ") + macro.Tasto + QStringLiteral(" (es. Ctrl+Alt+1, Shift+F6)");
    macro.Invio = invio_->isChecked();
    macro.Pausa = std::max(0, pausa);
    QString testo = righe_->toPlainText();
    testo.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Empty parts are kept, so blank lines count as lines: "a\n\nb" gives three, and an empty box
    // gives one empty line, not an empty list.
    macro.Righe = testo.split(u'\n');
    // Also what the settings file could not hold: a control character typed as it is.
    if (!errore)
        errore = macro.NonValida();
    if (errore) {
        Avviso(*errore);
        return std::nullopt;
    }
    errore_->clear();
    return macro;
}

QString FinestraMacro::NomeLibero(const QString& nome)
{
    return FUI::FElencoNomi::NomeLibero(Macro::Nomi(settings_), nome);
}

void FinestraMacro::Nuova()
{
    // Drops the selection first: Salva removes the selected macro before it writes, so a new macro
    // saved with the old selection would take that one's place.
    elenco_->Nessuna();
    Macro nuova;
    nuova.Nome = NomeLibero(QStringLiteral("Nuova macro"));
    Mostra(nuova);
    nome_->setFocus(Qt::OtherFocusReason);
    nome_->selectAll();
}

void FinestraMacro::Duplica()
{
    // The copy comes from the form, unsaved edits included, not from the settings; an invalid form
    // stops here with its error shown. Nothing is stored until Salva.
    std::optional<Macro> copia = Leggi();
    if (!copia)
        return;
    copia->Nome = NomeLibero(copia->Nome);
    copia->Tasto.clear(); // one key runs one macro
    elenco_->Nessuna();
    Mostra(*copia);
}

void FinestraMacro::Elimina()
{
    const auto nome = elenco_->Scelta();
    if (!nome)
        return;
    // The answer comes after this method has returned, when the dialog may be gone: the QPointer
    // then reads null. The name is captured by value, so the macro removed is the one asked about
    // even if the selection has changed.
    QPointer<FinestraMacro> io(this);
    try {
        FUI::FDialog::Choose(this, FUI::FDialogKind::Question, QStringLiteral("Conferma"),
                             QStringLiteral("Eliminare la macro \u00ab") + *nome + QStringLiteral("\u00bb?"),
                             {QStringLiteral("No"), QStringLiteral("S\u00ec")})
            .Then([io, nome = *nome](int scelta) {
                // The answer is the position in the button list above: 0 is "No", 1 is "Sì". Any
                // value other than 1 leaves the macro in place.
                if (scelta != 1 || !io)
                    return;
                // Needs its own try: the outer one covers opening the question and is already left
                // when a later answer runs this.
                try {
                    Macro::Togli(io->settings_, nome);
                } catch (const std::exception& e) {
                    FUI::FLog::Error(QStringLiteral("macro non eliminata: ") + nome, e);
                    io->Avviso(QStringLiteral("macro non eliminata: ") + QString::fromUtf8(e.what()));
                    return;
                }
                io->RiempiElenco(std::nullopt);
            });
    } catch (const std::logic_error& e) {
        FUI::FLog::Error(QStringLiteral("macro: la domanda non si apre"), e);
    }
}

// Stores the form in place of the selected macro and of any other whose name counts as equal. With
// "a" selected and the name changed to "b", "a" is removed, then a stored "b", and the new "b" is
// written; without the first removal a rename would leave both.
void FinestraMacro::Salva()
{
    const std::optional<Macro> macro = Leggi();
    if (!macro)
        return;
    try {
        // Leggi has checked everything Salva would refuse, so nothing is taken away for a macro
        // that then cannot be written.
        if (const auto scelto = elenco_->Scelta())
            Macro::Togli(settings_, *scelto);
        for (const QString& nome : Macro::Nomi(settings_))
            if (FUI::FElencoNomi::Uguali(nome, macro->Nome))
                Macro::Togli(settings_, nome);
        macro->Salva(settings_);
    } catch (const std::exception& e) {
        FUI::FLog::Error(QStringLiteral("macro non salvata: ") + macro->Nome, e);
        Avviso(QStringLiteral("macro non salvata: ") + QString::fromUtf8(e.what()));
        return;
    }
    FUI::FLog::Info(QStringLiteral("macro salvata: ") + macro->Nome);
    // Refills the list with the saved name selected, so that the next Salva replaces this macro.
    RiempiElenco(macro->Nome);
}

// Runs the form as it stands, without storing it, and leaves the dialog open. The callback returns
// none when the macro has started, or the reason why not, which goes to the error line; an empty
// callback counts as having no terminal.
void FinestraMacro::Prova()
{
    const std::optional<Macro> macro = Leggi();
    if (!macro)
        return;
    const std::optional<QString> esito = esegui_ ? esegui_(*macro) : std::optional<QString>(QStringLiteral("nessun terminale"));
    if (esito)
        Avviso(*esito);
    else
        errore_->clear();
}

QString FinestraMacro::Errore() const
{
    return errore_->text();
}

void FinestraMacro::Avviso(const QString& testo)
{
    errore_->setText(testo);
}

} // namespace Nivara
