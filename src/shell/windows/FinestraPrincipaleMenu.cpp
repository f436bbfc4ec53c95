// The main window's title area, its menu bar with the commands, and the look of the terminals.
#include "shell/windows/FinestraPrincipale.h"

#include "fonda/settings/FSettings.h"
#include "fonda/updates/FAggiornamento.h"
#include "fui/dialogs/FDialog.h"
#include "fui/kit/FAva.h"
#include "fui/kit/FStyles.h"
#include "fui/log/FLog.h"
#include "fui/logview/FLogWindow.h"
#include "fui/themes/FTheme.h"
#include "fui/window/FTitleBar.h"
#include "shell/look/Marchio.h"
#include "shell/look/TemiColori.h"
#include "shell/sessionview/SessioneTerminale.h"
#include "terminal/view/FTerminaleVista.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace Nivara {

namespace {
const QString kCarattere = QStringLiteral("terminale.carattere");
const QString kColori = QStringLiteral("terminale.colori");

// A name shown as an item text: "&" would otherwise mark an access key.
QString Letterale(QString testo)
{
    return testo.replace(u'&', QStringLiteral("&&"));
}
} // namespace

// --- Title area and menus ---

void FinestraPrincipale::CostruisciTestata()
{
    auto* logo = FUI::FAva::ToolbarButton(Marchio::Logo(28), "NIVARA - " + Produttore(), [this] { Informazioni(); });
    logo->setObjectName(QStringLiteral("Logo"));
    logo->SetPadding(QMargins(4, 2, 4, 2));

    barraMenu_ = new QMenuBar();
    barraMenu_->setObjectName(QStringLiteral("BarraMenu"));
    barraMenu_->setNativeMenuBar(false);
    FUI::FStyles voci;
    voci.For(QStringLiteral("QMenuBar::item")).Set(QStringLiteral("padding"), QStringLiteral("4px 8px 4px 8px"));
    voci.Apply(barraMenu_);
    CostruisciMenu();

    QWidget* testata =
        Marchio::Testata(this, {logo, FUI::FAva::Divider(QStringLiteral("Border")), barraMenu_}, {intestazione_}, 46);
    if (auto* barra = testata->findChild<FUI::FTitleBar*>()) {
        barra->LeftPanel()->SetItemAlignment(Qt::AlignVCenter);
        barra->RightPanel()->SetItemAlignment(Qt::AlignVCenter);
    }

    auto* contenuto = new QWidget(this);
    auto* colonna = new QVBoxLayout(contenuto);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->setSpacing(0);
    colonna->addWidget(testata);
    colonna->addWidget(schede_, 1);
    setCentralWidget(contenuto);
}

QMenu* FinestraPrincipale::Menu(const QString& titolo)
{
    // Owned by the window, not by the bar: the title area's dark rules must not reach the drop-downs.
    auto* menu = new QMenu(FUI::FAva::Mnemonic(titolo), this);
    barraMenu_->addMenu(menu);
    return menu;
}

QAction* FinestraPrincipale::Comando(QMenu* menu, const QString& testo, std::function<void()> comando)
{
    QAction* voce = FUI::FAva::Content(new QAction(menu), testo);
    FUI::FAva::OnClick(voce, std::move(comando));
    menu->addAction(voce);
    return voce;
}

QAction* FinestraPrincipale::ComandoTasto(QMenu* menu, const QString& testo, const QString& tasto,
                                          std::function<void()> comando)
{
    QAction* voce = FUI::FAva::HotKey(Comando(menu, testo, std::move(comando)), tasto);
    voce->setShortcutContext(Qt::WindowShortcut);
    addAction(voce); // the key works wherever the focus is in this window
    return voce;
}

QAction* FinestraPrincipale::ComandoMostrato(QMenu* menu, const QString& testo, const QString& mostrato,
                                             std::function<void()> comando)
{
    // Only displayed: the key itself belongs to the terminal, which copies and pastes on its own.
    QAction* voce = Comando(menu, testo, std::move(comando));
    voce->setText(voce->text() + u'\t' + mostrato);
    return voce;
}

void FinestraPrincipale::ConAttiva(const std::function<void(SessioneTerminale&)>& comando)
{
    if (attiva_)
        comando(*attiva_);
}

void FinestraPrincipale::CostruisciMenu()
{
    QMenu* file = Menu(QStringLiteral("_File"));
    ComandoTasto(file, QStringLiteral("_Connessioni…"), QStringLiteral("F2"),
                 [this] { ConAttiva([](SessioneTerminale& s) { s.ApriConnessioni(); }); });
    ComandoTasto(file, QStringLiteral("Conn_etti / disconnetti"), QStringLiteral("F5"),
                 [this] { ConAttiva([](SessioneTerminale& s) { s.ConnettiOChiudi(); }); });
    QAction* primaDiEsci = file->addSeparator();
    Comando(file, QStringLiteral("_Esci"), [this] { close(); });
    VociAssistente(file, primaDiEsci);
    VociImpostazioni(file, primaDiEsci);

    QMenu* modifica = Menu(QStringLiteral("_Modifica"));
    ComandoMostrato(modifica, QStringLiteral("_Copia"), QStringLiteral("Ctrl+C"),
                    [this] { ConAttiva([](SessioneTerminale& s) { s.Copia(); }); });
    ComandoMostrato(modifica, QStringLiteral("_Incolla"), QStringLiteral("Ctrl+V"), [this] {
        ConAttiva([](SessioneTerminale& s) {
            if (s.Vista())
                s.Vista()->Incolla();
        });
    });
    Comando(modifica, QStringLiteral("_Seleziona tutto"),
            [this] { ConAttiva([](SessioneTerminale& s) { s.SelezionaTutto(); }); });
    modifica->addSeparator();
    Comando(modifica, QStringLiteral("_Pulisci schermo e storico"),
            [this] { ConAttiva([](SessioneTerminale& s) { s.Pulisci(); }); });

    QMenu* visualizza = Menu(QStringLiteral("_Visualizza"));
    Comando(visualizza, QStringLiteral("Carattere più _grande"), [this] { Carattere(+1); });
    Comando(visualizza, QStringLiteral("Carattere più _piccolo"), [this] { Carattere(-1); });
    Comando(visualizza, QStringLiteral("Carattere _normale"), [this] { Carattere(0); });
    visualizza->addSeparator();
    auto* tema = new QMenu(FUI::FAva::Mnemonic(QStringLiteral("_Tema della finestra")), visualizza);
    FUI::FTheme::Fill(tema);
    visualizza->addMenu(tema);
    auto* colori = new QMenu(FUI::FAva::Mnemonic(QStringLiteral("C_olori del terminale")), visualizza);
    RiempiColori(colori);
    visualizza->addMenu(colori);
    visualizza->addSeparator();
    esadecimale_ = Comando(visualizza, QStringLiteral("_Esadecimale (terminale attivo)"), {});
    esadecimale_->setCheckable(true);
    connect(esadecimale_, &QAction::triggered, this, [this](bool acceso) {
        if (attiva_)
            attiva_->ImpostaEsadecimale(acceso);
        else
            esadecimale_->setChecked(false);
    });
    visualizza->addSeparator();
    ComandoTasto(visualizza, QStringLiteral("_Log"), QStringLiteral("F12"), [this] { FUI::FLogWindow::Open(this); });

    QMenu* finestra = Menu(QStringLiteral("_Finestra"));
    ComandoTasto(finestra, QStringLiteral("_Nuovo terminale"), QStringLiteral("Ctrl+Shift+T"), [this] { NuovaSessione(); });
    QAction* rinomina = Comando(finestra, QStringLiteral("R_inomina terminale…"),
                                [this] { ConAttiva([this](SessioneTerminale& s) { Rinomina(&s); }); });
    Comando(finestra, QStringLiteral("_Stacca / riaggancia terminale"),
            [this] { ConAttiva([this](SessioneTerminale& s) { StaccaORiaggancia(&s); }); });
    Comando(finestra, QStringLiteral("_Riaggancia tutti"), [this] { RiagganciaTutti(); });
    ComandoTasto(finestra, QStringLiteral("_Chiudi terminale"), QStringLiteral("Ctrl+Shift+W"),
                 [this] { ConAttiva([this](SessioneTerminale& s) { ChiudiSessione(&s); }); });
    VociPonte(finestra, rinomina);

    QMenu* aiuto = Menu(QStringLiteral("_?"));
    QAction* informazioni = Comando(aiuto, QStringLiteral("_Informazioni su NIVARA"), [this] { Informazioni(); });
    VociAiuto(aiuto, informazioni);
    MenuMacroEVoce(aiuto->menuAction());
}

void FinestraPrincipale::RiempiColori(QMenu* menu)
{
    gruppoColori_ = new QActionGroup(menu);
    gruppoColori_->setExclusive(true);
    const auto voce = [this, menu](const QString& nome) {
        auto* azione = new QAction(Letterale(nome), menu);
        azione->setCheckable(true);
        azione->setData(nome);
        gruppoColori_->addAction(azione);
        connect(azione, &QAction::triggered, this, [this, nome] { Colori(nome); });
        menu->addAction(azione);
    };
    voce(TemiColori::ComeLaFinestra);
    menu->addSeparator();
    for (const TemaColori& tema : TemiColori::Tutti())
        voce(tema.Nome);
    SegnaColori();
}

void FinestraPrincipale::SegnaColori()
{
    const QString scelto = settings_.GetString(kColori, TemiColori::ComeLaFinestra);
    for (QAction* azione : gruppoColori_->actions())
        azione->setChecked(azione->data().toString().compare(scelto, Qt::CaseInsensitive) == 0);
}

// The assistant's items, updates and services are in FinestraPrincipaleServizi.cpp; the settings
// window and the voice in FinestraPrincipaleVoce.cpp.

// --- Look ---

void FinestraPrincipale::Carattere(int passo)
{
    int corpo = CarattereNormale;
    if (passo != 0) {
        const double attuale = settings_.GetDouble(kCarattere, CarattereNormale);
        const long intero = std::isfinite(attuale) ? std::lround(std::clamp(attuale, -1000.0, 1000.0))
                                                   : static_cast<long>(CarattereNormale);
        corpo = static_cast<int>(std::clamp<long>(intero + passo, CarattereMinimo, CarattereMassimo));
    }
    settings_.Change(kCarattere, corpo);
    for (SessioneTerminale* sessione : sessioni_)
        sessione->Carattere(corpo);
}

void FinestraPrincipale::Colori(const QString& nome)
{
    settings_.Change(kColori, nome);
    ApplicaColori();
    SegnaColori();
    FUI::FLog::Info("colori del terminale: " + nome);
}

void FinestraPrincipale::ApplicaColori()
{
    const TemaColori& tema = TemiColori::Trova(settings_.GetString(kColori, TemiColori::ComeLaFinestra));
    for (SessioneTerminale* sessione : sessioni_)
        sessione->Colori(tema);
    TemiColori::Accento(tema);
}

QString FinestraPrincipale::TestoInformazioni() const
{
    return "NIVARA " + Versione() +
           "\n\nTerminale per porte seriali, TCP, Telnet e SSH,\n"
           "con colori e sequenze VT100/xterm, ponte per lo sniffing, macro e accesso per Claude (MCP).\n\n" +
           "Un programma di " + Produttore() + "\n" + FONDA::FAggiornamento::Sito().toString() + "\n\n" +
           "Impostazioni: " + settings_.Path() + "\nLog: " + FUI::FLog::FilePath();
}

void FinestraPrincipale::Informazioni()
{
    try {
        FUI::FDialog::Info(this, TestoInformazioni(), QStringLiteral("Informazioni su NIVARA"));
    } catch (const std::exception& errore) {
        FUI::FLog::Warning("informazioni: " + QString::fromUtf8(errore.what()));
    }
}

} // namespace Nivara
