// The settings window's terminal card: font, spacing, scrollback, cursor, colours, selection and paste,
// bells, the F keys kept while connected and what Ctrl+Shift+T opens.

#include "shell/windows/FinestraImpostazioni.h"
#include "shell/windows/FinestraImpostazioniTerminale.h"

#include "fui/kit/FAva.h"
#include "shell/look/TemiColori.h"
#include "shell/session/PreferenzeTerminale.h"
#include "terminal/view/FTerminaleVista.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLocale>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

namespace Nivara {


FinestraImpostazioni::~FinestraImpostazioni() = default;

namespace {

template <class T>
T* Nominato(T* controllo, const char* nome)
{
    controllo->setObjectName(QString::fromLatin1(nome));
    return controllo;
}

QCheckBox* Spunta(const QString& testo, const char* nome)
{
    return Nominato(new QCheckBox(testo), nome);
}

} // namespace

QWidget* FinestraImpostazioni::CostruisciTerminale()
{
    terminale_ = std::make_unique<ControlliTerminale>();
    ControlliTerminale& t = *terminale_;

    t.Famiglia = Nominato(new QComboBox(), "famiglia");
    t.Famiglia->addItem(QStringLiteral("Di serie"), QString());
    // Only the fixed-pitch families: the terminal's grid needs every cell as wide as the others.
    for (const QString& famiglia : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(famiglia) && !QFontDatabase::isPrivateFamily(famiglia))
            t.Famiglia->addItem(famiglia, famiglia);
    t.Corpo = Nominato(new QSpinBox(), "corpo");
    t.Corpo->setRange(PreferenzeTerminale::CorpoMinimo, PreferenzeTerminale::CorpoMassimo);
    t.Corpo->setSuffix(QStringLiteral(" px"));
    t.Interlinea = Nominato(new QDoubleSpinBox(), "interlinea");
    t.Interlinea->setRange(PreferenzeTerminale::InterlineaMinima, PreferenzeTerminale::InterlineaMassima);
    t.Interlinea->setDecimals(1);
    t.Interlinea->setSingleStep(0.1);
    t.Storico = Nominato(new QSpinBox(), "storico");
    t.Storico->setRange(PreferenzeTerminale::StoricoMinimo, PreferenzeTerminale::StoricoMassimo);
    t.Storico->setSingleStep(1000);
    t.Storico->setGroupSeparatorShown(true);
    // Italian digits grouping ("10.000"), whatever the system's locale.
    t.Storico->setLocale(QLocale(QLocale::Italian, QLocale::Italy));
    t.Storico->setSuffix(QStringLiteral(" righe"));
    t.Cursore = Nominato(new QComboBox(), "cursore");
    for (const QString& forma : {QStringLiteral("Blocco"), QStringLiteral("Sottolineato"), QStringLiteral("Barra")})
        t.Cursore->addItem(forma);
    t.Lampeggio = Spunta(QStringLiteral("Cursore lampeggiante"), "lampeggio");
    t.Colori = Nominato(new QComboBox(), "colori");
    t.Colori->addItem(TemiColori::ComeLaFinestra);
    for (const TemaColori& tema : TemiColori::Tutti())
        t.Colori->addItem(tema.Nome);

    t.CopiaSelezione = Spunta(QStringLiteral("Copia negli appunti il testo selezionato"), "copiaSelezione");
    t.ChiediIncolla = Spunta(QStringLiteral("Chiedi prima di incollare piu' righe"), "chiediIncolla");
    t.Campanella = Spunta(QStringLiteral("Campanella: lampo nel terminale e segno sulla scheda"), "campanella");
    t.Attivita = Spunta(QStringLiteral("Segna le schede in cui arriva qualcosa"), "attivita");
    t.F2 = Spunta(QStringLiteral("F2 apre le connessioni"), "tastoF2");
    t.F5 = Spunta(QStringLiteral("F5 connette e disconnette"), "tastoF5");
    t.F12 = Spunta(QStringLiteral("F12 apre il log"), "tastoF12");
    t.CtrlShiftT = Spunta(QStringLiteral("Ctrl+Maiusc+T apre una shell locale (altrimenti un terminale vuoto)"),
                          "ctrlShiftT");

    auto* modulo = new QWidget();
    auto* griglia = new QGridLayout(modulo);
    griglia->setContentsMargins(0, 0, 0, 0);
    griglia->setHorizontalSpacing(8);
    griglia->setVerticalSpacing(6);
    griglia->setColumnMinimumWidth(0, 110);
    griglia->setColumnStretch(1, 1);
    int riga = 0;
    for (const auto& [testo, controllo] :
         {std::pair<QString, QWidget*>{QStringLiteral("Carattere"), t.Famiglia},
          {QStringLiteral("Dimensione"), t.Corpo},
          {QStringLiteral("Interlinea"), t.Interlinea},
          {QStringLiteral("Storico"), t.Storico},
          {QStringLiteral("Cursore"), t.Cursore},
          {QStringLiteral("Colori"), t.Colori}}) {
        auto* etichetta = new QLabel(testo);
        etichetta->setFixedWidth(110);
        etichetta->setBuddy(controllo);
        griglia->addWidget(etichetta, riga, 0, Qt::AlignVCenter);
        griglia->addWidget(controllo, riga, 1);
        ++riga;
    }

    auto* titolo = new QLabel(QStringLiteral("Terminale"));
    QFont carattere = titolo->font();
    carattere.setPixelSize(15);
    carattere.setWeight(QFont::DemiBold);
    titolo->setFont(carattere);
    auto* tasti = new QLabel(QStringLiteral("Da connesso F2, F5 e F12 vanno al programma; quelli spuntati qui "
                                            "restano di NIVARA. Ctrl+Maiusc+F2, F5 e F12 lo restano sempre."));
    tasti->setWordWrap(true);
    auto* velo = new QGraphicsOpacityEffect(tasti);
    velo->setOpacity(0.8);
    tasti->setGraphicsEffect(velo);

    QWidget* colonna = FUI::FAva::VStack({titolo, modulo, t.Lampeggio, t.CopiaSelezione, t.ChiediIncolla,
                                          t.Campanella, t.Attivita, tasti, t.F2, t.F5, t.F12, t.CtrlShiftT},
                                         6);
    auto* scheda = FUI::FAva::Card(colonna, QStringLiteral("Panel"), QStringLiteral("Border"));
    scheda->setObjectName(QStringLiteral("schedaTerminale"));
    return scheda;
}

void FinestraImpostazioni::CaricaTerminale()
{
    ControlliTerminale& t = *terminale_;
    const PreferenzeTerminale p = PreferenzeTerminale::Leggi(settings_);
    t.Caricate = p;
    int famiglia = t.Famiglia->findData(p.Famiglia);
    if (famiglia < 0 && !p.Famiglia.isEmpty()) {
        // A family written by hand, or of another machine, stays as it is.
        t.Famiglia->addItem(p.Famiglia, p.Famiglia);
        famiglia = t.Famiglia->count() - 1;
    }
    t.Famiglia->setCurrentIndex(std::max(famiglia, 0));
    t.Corpo->setValue(p.Corpo);
    t.Interlinea->setValue(p.Interlinea);
    t.Storico->setValue(p.Storico);
    t.Cursore->setCurrentIndex(static_cast<int>(p.FormaCursore));
    t.Lampeggio->setChecked(p.Lampeggio);
    const int colori = t.Colori->findText(p.Colori.isEmpty() ? TemiColori::ComeLaFinestra : p.Colori,
                                          Qt::MatchFixedString);
    t.Colori->setCurrentIndex(std::max(colori, 0));
    t.CopiaSelezione->setChecked(p.CopiaSelezione);
    t.ChiediIncolla->setChecked(p.ChiediIncolla);
    t.Campanella->setChecked(p.Campanella);
    t.Attivita->setChecked(p.Attivita);
    t.F2->setChecked(p.F2);
    t.F5->setChecked(p.F5);
    t.F12->setChecked(p.F12);
    t.CtrlShiftT->setChecked(p.CtrlShiftTShell);
    // What the boxes show is what counts as loaded (a theme name in another case, a family added above).
    t.Caricate.Colori = t.Colori->currentText();
    if (p.Colori.isEmpty())
        t.Caricate.Colori.clear();
}

void FinestraImpostazioni::SalvaTerminale()
{
    const ControlliTerminale& t = *terminale_;
    PreferenzeTerminale p = t.Caricate;
    p.Famiglia = t.Famiglia->currentData().toString();
    p.Corpo = t.Corpo->value();
    p.Interlinea = t.Interlinea->value();
    p.Storico = t.Storico->value();
    p.FormaCursore = static_cast<PreferenzeTerminale::Cursore>(std::clamp(t.Cursore->currentIndex(), 0, 2));
    p.Lampeggio = t.Lampeggio->isChecked();
    p.Colori = t.Colori->currentText();
    if (t.Caricate.Colori.isEmpty() && p.Colori == TemiColori::ComeLaFinestra)
        p.Colori.clear();
    p.CopiaSelezione = t.CopiaSelezione->isChecked();
    p.ChiediIncolla = t.ChiediIncolla->isChecked();
    p.Campanella = t.Campanella->isChecked();
    p.Attivita = t.Attivita->isChecked();
    p.F2 = t.F2->isChecked();
    p.F5 = t.F5->isChecked();
    p.F12 = t.F12->isChecked();
    p.CtrlShiftTShell = t.CtrlShiftT->isChecked();
    p.Scrivi(settings_, t.Caricate);
}

} // namespace Nivara
