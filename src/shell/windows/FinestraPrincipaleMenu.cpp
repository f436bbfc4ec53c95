// The main window's title area, the table of its menus, and the look of the terminals.
#include "shell/windows/FinestraPrincipale.h"

#include "shell/sessionview/DialogoFile.h"

#include "assistant/tools/McpServer.h"
#include "connections/record/Tipi.h"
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
#include "shell/session/PreferenzeTerminale.h"
#include "shell/sessionview/IndicatoriLinee.h"
#include "shell/sessionview/SessioneTerminale.h"
#include "terminal/view/FTerminaleVista.h"
#include "voice/features/Voce.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace Nivara {

namespace {
const QString kCarattere = QStringLiteral("terminale.carattere");
const QString kColori = QStringLiteral("terminale.colori");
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
    tabella_.Costruisci(barraMenu_, TabellaBarra());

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

std::function<void()> FinestraPrincipale::ConAttiva(std::function<void(SessioneTerminale&)> comando)
{
    return [this, comando = std::move(comando)] {
        if (SessioneTerminale* attiva = registro_.Attiva())
            comando(*attiva);
    };
}

// Every menu of the bar and every item, in the order shown.
QList<MenuBarra> FinestraPrincipale::TabellaBarra()
{
    using V = VoceMenu;
    return {
        MenuBarra(QStringLiteral("_File"),
         {
             V::Comando(QStringLiteral("_Connessioni…"), ConAttiva([](SessioneTerminale& s) { s.ApriConnessioni(); }))
                 .ConTasto(QStringLiteral("Ctrl+Shift+F2"), {QStringLiteral("F2")}),
             V::Comando(QStringLiteral("Conn_etti / disconnetti"),
                        ConAttiva([](SessioneTerminale& s) { s.ConnettiOChiudi(); }))
                 .ConTasto(QStringLiteral("Ctrl+Shift+F5"), {QStringLiteral("F5")}),
             V::Comando(QStringLiteral("Salva _storico\u2026"), ConAttiva([](SessioneTerminale& s) { s.SalvaStorico(); })),
             // The session log of the active terminal.
             V::Comando(QStringLiteral("_Registra sessione…"), ConAttiva([](SessioneTerminale& s) { s.ChiediRegistro(); }))
                 .AbilitataSe([this] { return registro_.Attiva() && !registro_.Attiva()->Registrando(); })
                 .In(&registraVoce_),
             V::Comando(QStringLiteral("_Ferma registro"), ConAttiva([](SessioneTerminale& s) { (void)s.FermaRegistro(); }))
                 .AbilitataSe([this] { return registro_.Attiva() && registro_.Attiva()->Registrando(); })
                 .In(&fermaRegistroVoce_),
             V::Separatore(),
             V::Spuntabile(QStringLiteral("Claude (_MCP) attivo"), [this] { return ServerMcp().Attivo(); },
                           [this](bool attivo) { AttivaMcp(attivo); })
                 .In(&voceMcp_),
             V::Comando(QStringLiteral("Collega _Claude (Code e Desktop)…"), [this] { ComeCollegareClaude(); }),
             V::Separatore(),
             V::Comando(QStringLiteral("_Impostazioni…"), [this] { Impostazioni(); }),
             V::Separatore(),
             V::Comando(QStringLiteral("_Esci"), [this] { close(); }),
         }),
        // The serial line of the active session's device, enabled while one is connected; then the file transfers.
        MenuBarra(QStringLiteral("Co_nnessione"),
         {
             V::Spuntabile(QStringLiteral("_DTR"), [this] { return LineaAccesa(QStringLiteral("DTR")); },
                           [this](bool) { SuLinee([](IndicatoriLinee& l) { l.Cambia(QStringLiteral("DTR")); }); })
                 .AbilitataSe([this] { return SerialeAttiva(); }),
             V::Spuntabile(QStringLiteral("_RTS"), [this] { return LineaAccesa(QStringLiteral("RTS")); },
                           [this](bool) { SuLinee([](IndicatoriLinee& l) { l.Cambia(QStringLiteral("RTS")); }); })
                 .AbilitataSe([this] { return SerialeAttiva(); }),
             V::Comando(QStringLiteral("Invia _BREAK"), [this] { SuLinee([](IndicatoriLinee& l) { l.InviaBreak(); }); })
                 .AbilitataSe([this] { return SerialeAttiva(); }),
             V::Comando(QStringLiteral("_Velocità, formato e flusso…"),
                        [this] { SuLinee([](IndicatoriLinee& l) { l.MostraMenu(); }); })
                 .AbilitataSe([this] { return SerialeAttiva(); }),
             V::Separatore(),
             V::Comando(QStringLiteral("Invia _file…"), ConAttiva([](SessioneTerminale& s) { DialogoFile::Apri(s, true); })),
             V::Comando(QStringLiteral("Ri_cevi file…"), ConAttiva([](SessioneTerminale& s) { DialogoFile::Apri(s, false); })),
         }),
        // The keys of copy and paste belong to the terminal, which copies and pastes on its own.
        MenuBarra(QStringLiteral("_Modifica"),
         {
             V::Comando(QStringLiteral("_Copia"), ConAttiva([](SessioneTerminale& s) { s.Copia(); }))
                 .ConMostrato(QStringLiteral("Ctrl+C")),
             V::Comando(QStringLiteral("Copia come _HTML"), ConAttiva([](SessioneTerminale& s) { s.CopiaComeHtml(); })),
             V::Comando(QStringLiteral("_Incolla"), ConAttiva([](SessioneTerminale& s) {
                            if (s.Vista())
                                s.Vista()->Incolla();
                        }))
                 .ConMostrato(QStringLiteral("Ctrl+Shift+V")),
             V::Comando(QStringLiteral("_Seleziona tutto"), ConAttiva([](SessioneTerminale& s) { s.SelezionaTutto(); })),
             V::Comando(QStringLiteral("C_erca\u2026"), ConAttiva([](SessioneTerminale& s) { s.Cerca(); }))
                 .ConMostrato(QStringLiteral("Ctrl+Shift+F")),
             V::Separatore(),
             V::Comando(QStringLiteral("_Pulisci schermo e storico"),
                        ConAttiva([](SessioneTerminale& s) { s.Pulisci(); })),
         }),
        MenuBarra(QStringLiteral("_Visualizza"),
         {
             V::Comando(QStringLiteral("Carattere più _grande"), [this] { Carattere(+1); })
                 .ConTasto(QStringLiteral("Ctrl+="), {QStringLiteral("Ctrl++")}),
             V::Comando(QStringLiteral("Carattere più _piccolo"), [this] { Carattere(-1); })
                 .ConTasto(QStringLiteral("Ctrl+-")),
             V::Comando(QStringLiteral("Carattere _normale"), [this] { Carattere(0); }).ConTasto(QStringLiteral("Ctrl+0")),
             V::Separatore(),
             V::Sottomenu(QStringLiteral("_Tema della finestra"), [](QMenu* menu) { FUI::FTheme::Fill(menu); }),
             V::Sottomenu(QStringLiteral("C_olori del terminale"), QList<VoceMenu>{V::Elenco([this] { return VociColori(); })}),
             V::Separatore(),
             V::Spuntabile(QStringLiteral("_Esadecimale (terminale attivo)"),
                           [this] { return registro_.Attiva() && registro_.Attiva()->Esadecimale(); },
                           [this](bool acceso) {
                               if (SessioneTerminale* attiva = registro_.Attiva())
                                   attiva->ImpostaEsadecimale(acceso);
                               else
                                   tabella_.Segna(esadecimale_);
                           })
                 .In(&esadecimale_),
             V::Spuntabile(QStringLiteral("Riga di _comando"),
                           [this] { return registro_.Attiva() && registro_.Attiva()->RigaComandoVisibile(); },
                           [this](bool acceso) {
                               if (SessioneTerminale* attiva = registro_.Attiva())
                                   attiva->MostraRigaComando(acceso);
                               else
                                   tabella_.Segna(rigaComando_);
                           })
                 .In(&rigaComando_),
             V::Spuntabile(QStringLiteral("Orari _delle righe"),
                           [this] { return registro_.Attiva() && registro_.Attiva()->OrariRighe(); },
                           [this](bool acceso) {
                               if (SessioneTerminale* attiva = registro_.Attiva())
                                   attiva->ImpostaOrariRighe(acceso);
                               else
                                   tabella_.Segna(orariRighe_);
                           })
                 .In(&orariRighe_),
             V::Comando(QStringLiteral("_Reimposta terminale"),
                        ConAttiva([](SessioneTerminale& s) { s.ReimpostaTerminale(); })),
             V::Separatore(),
             V::Comando(QStringLiteral("_Log"), [this] { FUI::FLogWindow::Open(this); })
                 .ConTasto(QStringLiteral("Ctrl+Shift+F12"), {QStringLiteral("F12")}),
         }),
        MenuBarra(QStringLiteral("_Finestra"),
         {
             V::Elenco([this] { return VociNuovo(false); }),
             // A bridge between two saved connections, opened in a new session.
             V::Comando(QStringLiteral("Nuovo _ponte (sniffer)…"), [this] { NuovoPonte(); }),
             V::Elenco([this] { return VociNuovo(true); }),
             V::Comando(QStringLiteral("R_inomina terminale…"), ConAttiva([this](SessioneTerminale& s) { Rinomina(&s); })),
             V::Comando(QStringLiteral("_Stacca / riaggancia terminale"),
                        ConAttiva([this](SessioneTerminale& s) { StaccaORiaggancia(&s); })),
             V::Comando(QStringLiteral("_Riaggancia tutti"), [this] { RiagganciaTutti(); }),
             V::Comando(QStringLiteral("_Chiudi terminale"), ConAttiva([this](SessioneTerminale& s) { ChiudiSessione(&s); }))
                 .ConTasto(QStringLiteral("Ctrl+Shift+W")),
             V::Separatore(),
             // Keys no terminal program needs: they switch tabs even while the terminal holds the keyboard.
             V::Comando(QStringLiteral("Scheda s_uccessiva"), [this] { CambiaScheda(+1); })
                 .ConTasto(QStringLiteral("Ctrl+Tab"), {QStringLiteral("Ctrl+PgDown")}),
             V::Comando(QStringLiteral("Scheda pr_ecedente"), [this] { CambiaScheda(-1); })
                 .ConTasto(QStringLiteral("Ctrl+Shift+Tab"), {QStringLiteral("Ctrl+PgUp"), QStringLiteral("Ctrl+Shift+Backtab")}),
         })
            .In(&menuFinestra_),
        // Built again whenever the stored macros change (RiempiMacro).
        MenuBarra(QStringLiteral("M_acro"), {V::Elenco([this] { return VociMacro(); })})
            .ConNome(QStringLiteral("MenuMacro"))
            .ConSuggerimenti()
            .In(&menuMacro_),
        // Shown while a voice client exists (AggiornaVoce), which also writes the status item.
        MenuBarra(QStringLiteral("V_oce"),
         {
             V::Comando(QString(), {}).ConNome(QStringLiteral("StatoVoce")).Disabilitata().In(&statoVoce_),
             V::Separatore(),
             V::Comando(QStringLiteral("_Leggi la selezione (o lo schermo)"),
                        ConAttiva([](SessioneTerminale& s) { s.LeggiSelezione(); }))
                 .ConMostrato(QStringLiteral("F7")),
             // Without a client Shift+F7 goes on to the terminal like any other key.
             V::Comando(QStringLiteral("_Zitto"), [] { Voce::Zitto(); })
                 .ConTasto(QStringLiteral("Shift+F7"))
                 .AbilitataSe([this] { return voceAttiva_; }),
             V::Comando(QStringLiteral("_Detta: tieni premuto F8 (il testo va al terminale)"), {}).Disabilitata(),
             V::Separatore(),
             Opzione(QStringLiteral("Leggi le _righe ricevute"), Voce::LeggiRigheRicevute),
             Opzione(QStringLiteral("_Avvisi vocali"), Voce::AvvisiVocali),
             Opzione(QStringLiteral("_Invio dopo la dettatura"), Voce::InvioDopoDettatura),
             V::Separatore(),
             V::Comando(QStringLiteral("_Impostazioni CANTOR…"), [this] { Impostazioni(); }),
         })
            .ConNome(QStringLiteral("MenuVoce"))
            .VisibileSe([this] { return voceAttiva_; })
            .In(&menuVoce_),
        MenuBarra(QStringLiteral("_?"),
         {
             V::Comando(QStringLiteral("Collega _Claude (Code e Desktop)…"), [this] { ComeCollegareClaude(); }),
             V::Comando(QStringLiteral("Cerca _aggiornamenti…"), [this] { CercaAggiornamenti(true); }),
             V::Comando(QStringLiteral("_Informazioni su NIVARA"), [this] { Informazioni(); }),
         }),
    };
}

bool FinestraPrincipale::SerialeAttiva()
{
    SessioneTerminale* attiva = registro_.Attiva();
    return attiva && attiva->Nucleo().Seriale();
}

bool FinestraPrincipale::LineaAccesa(const QString& linea)
{
    return SerialeAttiva() && registro_.Attiva()->Linee()->Acceso(linea);
}

void FinestraPrincipale::SuLinee(const std::function<void(IndicatoriLinee&)>& comando)
{
    if (SerialeAttiva())
        comando(*registro_.Attiva()->Linee());
}

// The tab's own menu.
QList<VoceMenu> FinestraPrincipale::VociScheda(SessioneTerminale* sessione)
{
    QPointer<SessioneTerminale> quale(sessione);
    const auto su = [this, quale](void (FinestraPrincipale::*comando)(SessioneTerminale*)) {
        return [this, quale, comando] {
            if (quale && registro_.Contiene(quale.data()))
                (this->*comando)(quale.data());
        };
    };
    return {
        VoceMenu::Comando(QStringLiteral("Rinomina…"), su(&FinestraPrincipale::Rinomina)),
        VoceMenu::Comando(QStringLiteral("Stacca in una finestra"), su(&FinestraPrincipale::StaccaORiaggancia)),
        VoceMenu::Separatore(),
        VoceMenu::Comando(QStringLiteral("Chiudi"), su(&FinestraPrincipale::ChiudiSessione))
            .ConMostrato(QStringLiteral("Ctrl+Shift+W")),
    };
}

// One choice: the window's own colours, then every theme; the stored one is checked.
QList<VoceMenu> FinestraPrincipale::VociColori()
{
    const auto voce = [this](const QString& nome) {
        return VoceMenu::Spuntabile(
                   VoceMenu::Letterale(nome),
                   [this, nome] {
                       return settings_.GetString(kColori, TemiColori::ComeLaFinestra).compare(nome, Qt::CaseInsensitive) == 0;
                   },
                   [this, nome](bool) { Colori(nome); })
            .Radio()
            .ConDato(nome);
    };
    QList<VoceMenu> voci{voce(TemiColori::ComeLaFinestra), VoceMenu::Separatore()};
    for (const TemaColori& tema : TemiColori::Tutti())
        voci << voce(tema.Nome);
    return voci;
}

QList<VoceMenu> FinestraPrincipale::VociNuovo(bool locale)
{
    const bool tasto = PreferenzeTerminale::Leggi(settings_).CtrlShiftTShell == locale;
    VoceMenu voce = locale ? VoceMenu::Comando(QStringLiteral("Nuova shell _locale"), [this] { NuovaShellLocale(); })
                                 .ConNome(QStringLiteral("NuovaShellLocale"))
                           : VoceMenu::Comando(QStringLiteral("_Nuovo terminale"), [this] { NuovaSessione(); });
    if (tasto)
        voce = std::move(voce).ConTasto(QStringLiteral("Ctrl+Shift+T"));
    return {voce};
}

SessioneTerminale* FinestraPrincipale::NuovaShellLocale()
{
    SessioneTerminale* sessione = NuovaSessione();
    Connessione shell;
    shell.Nome = QStringLiteral("shell locale");
    shell.Tipo = Tipi::Locale;
    sessione->Nucleo().Avvia(shell);
    return sessione;
}

void FinestraPrincipale::PreferenzeCambiate()
{
    ApplicaColori();
    if (menuFinestra_)
        tabella_.Rifai(menuFinestra_);
    tabella_.Segna();
}

// A switch of the voice: stored under its key, and the voice, which keeps it in memory, told at once.
VoceMenu FinestraPrincipale::Opzione(const QString& testo, const Voce::Impostazione& impostazione)
{
    return VoceMenu::Spuntabile(
        testo, [this, impostazione] { return settings_.GetBool(impostazione.Chiave, impostazione.Predefinito); },
        [this, chiave = impostazione.Chiave](bool acceso) {
            settings_.Change(chiave, acceso);
            Voce::RileggiImpostazioni();
        });
}

// The assistant's server, updates and services are in FinestraPrincipaleServizi.cpp; the settings
// window and the voice in FinestraPrincipaleVoce.cpp; the macros and the bridge in FinestraPrincipaleMacro.cpp.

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
    for (SessioneTerminale* sessione : registro_.Tutte())
        sessione->Carattere(corpo);
}

void FinestraPrincipale::Colori(const QString& nome)
{
    settings_.Change(kColori, nome);
    ApplicaColori();
    tabella_.Segna();
    FUI::FLog::Info("colori del terminale: " + nome);
}

void FinestraPrincipale::ApplicaColori()
{
    const TemaColori& tema = TemiColori::Trova(settings_.GetString(kColori, TemiColori::ComeLaFinestra));
    for (SessioneTerminale* sessione : registro_.Tutte())
        sessione->Colori(tema);
    TemiColori::Accento(tema);
}

QString FinestraPrincipale::TestoInformazioni() const
{
    // A build without a maker site names none, rather than an empty line.
    const QString sito = FONDA::FAggiornamento::Sito().toString();
    return "NIVARA " + Versione() +
           "\n\nTerminale per porte seriali, TCP, Telnet e SSH,\n"
           "con colori e sequenze VT100/xterm, ponte per lo sniffing, macro e accesso per Claude (MCP).\n\n" +
           "Un programma di " + Produttore() + "\n" + (sito.isEmpty() ? QString() : sito + "\n") + "\n" +
           "Impostazioni: " + settings_.Path() + "\nLog: " + FUI::FLog::FilePath();
}

void FinestraPrincipale::Informazioni()
{
    // A failure to show the dialog ends up in the log and does not travel up into Qt's event
    // handling, which is not meant to be crossed by exceptions.
    try {
        FUI::FDialog::Info(this, TestoInformazioni(), QStringLiteral("Informazioni su NIVARA"));
    } catch (const std::exception& errore) {
        FUI::FLog::Warning("informazioni: " + QString::fromUtf8(errore.what()));
    }
}

} // namespace Nivara
