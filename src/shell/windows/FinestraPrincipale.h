#pragma once

#include "shell/menus/TabellaMenu.h"
#include "shell/registry/RegistroSessioni.h"
#include "shell/windows/OperazioniFinestra.h"
#include "voice/features/Voce.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QAction;
class QHBoxLayout;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QTabWidget;

namespace FONDA {
class FSettings;
}
namespace FUI {
class FWindowMemory;
}

namespace Nivara {

class AggiornamentiFinestra;
class IndicatoriLinee;
class FinestraMcp;
class FinestraTerminale;
class McpServer;
class SessioneTerminale;
struct Macro;

// The program's one main window: the terminal sessions as tabs, the selected session's command bar
// in the title area, the menu bar with every command, detached windows for sessions that left the
// tabs, and on close the window's place, the end of every session and one save of the settings.
// It owns every session for the whole run (its registry keeps their order and places); a detached window
// only shows one. The menus come from one table (FinestraPrincipaleMenu.cpp); the assistant's tools reach the
// window through FinestraMcp, which runs the same operations as the menus.
class FinestraPrincipale : public QMainWindow, public OperazioniFinestra {
    Q_OBJECT
public:
    static constexpr int Larghezza = 1100;
    static constexpr int Altezza = 700;
    static constexpr int CarattereNormale = 13;
    static constexpr int CarattereMinimo = 8;
    static constexpr int CarattereMassimo = 32;

    explicit FinestraPrincipale(FONDA::FSettings& settings, QWidget* parent = nullptr);
    ~FinestraPrincipale() override;

    // The program's own version, "major.minor.patch", or empty when the build carries none.
    static QString Versione();
    // Who makes the program, as the logo's tooltip and the about text name it.
    static QString Produttore();

    FONDA::FSettings& Settings() const { return settings_; }
    bool Chiusura() const { return chiusura_; }
    const RegistroSessioni& Registro() const { return registro_; }
    // Every live session, attached or detached, in creation order.
    const QList<SessioneTerminale*>& Sessioni() const { return registro_.Tutte(); }
    // The sessions that live in a window of their own.
    const std::map<SessioneTerminale*, FinestraTerminale*>& Staccate() const { return registro_.Staccate(); }
    // The target of the menu commands; none after the active session closed until a tab is chosen.
    SessioneTerminale* Attiva() const { return registro_.Attiva(); }
    QTabWidget* Schede() const { return schede_; }
    QMenuBar* BarraMenu() const { return barraMenu_; }
    // What the right end of the title area shows: the selected session's command bar, or nothing.
    QWidget* Intestazione() const { return intestazione_; }
    // The text of a session's tab, or empty when it has none.
    QString TitoloScheda(const SessioneTerminale* sessione) const;
    // A tab's mark (FinestraPrincipaleSegni.cpp): "campanello" after a bell, "attivita" after output while
    // another tab was shown, "" for none; choosing the tab clears it.
    QString SegnoScheda(const SessioneTerminale* sessione) const;
    void SegnaScheda(SessioneTerminale* sessione, const QString& segno);

    // --- The operations, for the menus and the assistant alike ---
    SessioneTerminale* NuovaSessione(const std::optional<QString>& connessione = std::nullopt) override;
    void ChiudiSessione(SessioneTerminale* sessione) override;
    // The tab's ×: a connected session is closed once the user confirmed (ConfermaChiusura).
    void ChiudiScheda(SessioneTerminale* sessione);
    // Closes the window without asking about live connections (the stop signals).
    void ChiudiSenzaChiedere();
    // The names of the connected sessions, attached or detached, in creation order.
    QStringList ConnessioniVive() const;
    void StaccaORiaggancia(SessioneTerminale* sessione) override;
    void RinominaSessione(SessioneTerminale& sessione, const QString& nome) override;
    std::optional<QString> AvviaMacro(SessioneTerminale& sessione, const Macro& macro) override;
    std::pair<SessioneTerminale*, std::optional<QString>> ApriPonte(const QString& a, const QString& b) override;

    void Stacca(SessioneTerminale* sessione);
    void Riaggancia(SessioneTerminale* sessione);
    void RiagganciaTutti();
    // Asks for the new name over the window that shows the session.
    void Rinomina(SessioneTerminale* sessione);
    // 0: the normal size; otherwise the stored size moved by the step, within 8..32, for every session.
    void Carattere(int passo);
    // Selects the tab that many places after the selected one, round the ends.
    void CambiaScheda(int passo);
    // Stores the terminal colour theme and gives it to every session.
    void Colori(const QString& nome);
    void ApplicaColori();
    // RegistroSessioni::Trova.
    SessioneTerminale* TrovaSessione(int numero) const { return registro_.Trova(numero); }
    // Tab texts, window title and the hexadecimal item, from the sessions.
    void Titoli();
    // The selected tab changed: its session becomes active and shows its command bar.
    void SchedaScelta();
    void Informazioni();
    QString TestoInformazioni() const;

    // --- Macros and bridges ---
    // The "Macro" menu from the stored macros: one item each (its key as hot key), then "Gestisci macro…".
    void RiempiMacro();
    QMenu* MenuMacro() const { return menuMacro_; }
    // Runs the macro in the active session: none when it started, else the error text (also logged).
    // The macro menu's items and keys run it.
    std::optional<QString> EseguiMacro(const Macro& macro);
    // The macro window, modal; the menu is rebuilt once it closes.
    void GestisciMacro();
    // The bridge dialog, modal; two names open a bridge between them in a new session.
    void NuovoPonte();
    // A new tab running the user's login shell (a record of type Locale that is not saved).
    SessioneTerminale* NuovaShellLocale();

    // The update check: from the menu (manual) or 3 s after the window opened.
    void CercaAggiornamenti(bool manuale);
    // The window that writes this program's entry into the assistant clients' configuration.
    void ComeCollegareClaude();

    // --- Settings and voice ---
    // The settings window, modal; once saved, the voice client follows the new settings.
    void Impostazioni();
    // The voice menu and the sessions' voice follow the voice client: shown, and given to the sessions,
    // only while one exists; the status item tells whether the server answers. UI thread.
    void AggiornaVoce();
    QMenu* MenuVoce() const { return menuVoce_; }
    QAction* StatoVoce() const { return statoVoce_; }

    // --- The assistant (MCP) ---
    // Stores the choice under "mcp.attivo" and starts or stops the server.
    void AttivaMcp(bool attivo);
    // What the assistant's tools call, and its server.
    FinestraMcp& Mcp() const { return *mcp_; }
    McpServer& ServerMcp() const;
    QAction* VoceMcp() const { return voceMcp_; }

    // Keeps the window on a screen: too big → 75 % of the working area (at most 1100 × 700) and
    // centred; partly outside → centred.
    void DentroLoSchermo();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CostruisciTestata();
    // The menu bar's table: every menu and item, in order, with its key, state and command.
    QList<MenuBarra> TabellaBarra();
    QList<VoceMenu> VociScheda(SessioneTerminale* sessione);
    QList<VoceMenu> VociColori();
    QList<VoceMenu> VociMacro();
    // The row that opens a new empty tab, or one with a local shell; Ctrl+Shift+T goes to the one the
    // terminal preferences choose.
    QList<VoceMenu> VociNuovo(bool locale);
    // The stored terminal preferences changed: the colours and the rows of VociNuovo follow.
    void PreferenzeCambiate();
    // A check item of the voice menu that stores its state under the key.
    VoceMenu Opzione(const QString& testo, const Voce::Impostazione& impostazione);
    std::function<void()> ConAttiva(std::function<void(SessioneTerminale&)> comando);
    // The serial line of the active session (the Connessione menu).
    bool SerialeAttiva();
    bool LineaAccesa(const QString& linea);
    void SuLinee(const std::function<void(IndicatoriLinee&)>& comando);
    void Aggancia(SessioneTerminale* sessione);
    // A key of one of the macros (which the window keeps even while a connected terminal has the keyboard).
    bool TastoMacro(const QKeyEvent& evento) const;
    void MenuScheda(SessioneTerminale* sessione, const QPoint& dove);
    void MostraBarra(SessioneTerminale* sessione);
    void VuotaIntestazione();
    bool MostraBarraDi(const SessioneTerminale* sessione) const;
    void TogliScheda(SessioneTerminale* sessione);
    void Attivata(SessioneTerminale* sessione);
    void Fuoco(SessioneTerminale* sessione);
    void MemorizzaPosto();
    void Centra();

    void AvviaVoce();
    void FermaVoce();
    void AvviaServizi();
    void DopoApertura();
    void Avvisa(const QString& testo) override;
    void FermaServizi();

    // Carries the voice component's change reports, made on its own threads, to this window while it lives.
    struct InoltroVoce;

    FONDA::FSettings& settings_;
    RegistroSessioni registro_;
    std::unique_ptr<FinestraMcp> mcp_; // after the registry it uses, so that it goes first
    TabellaMenu tabella_;
    QAction* voceMcp_ = nullptr;
    FUI::FWindowMemory* memoria_ = nullptr;
    AggiornamentiFinestra* aggiornamenti_ = nullptr;
    QStringList avvisi_; // warnings that came before the window was on screen
    QTabWidget* schede_ = nullptr;
    QWidget* intestazione_ = nullptr;
    QHBoxLayout* rigaIntestazione_ = nullptr;
    QMenuBar* barraMenu_ = nullptr;
    QAction* esadecimale_ = nullptr;
    QAction* rigaComando_ = nullptr;
    QMenu* menuMacro_ = nullptr;
    QMenu* menuFinestra_ = nullptr;
    QMenu* menuVoce_ = nullptr;
    QAction* statoVoce_ = nullptr;
    std::shared_ptr<InoltroVoce> inoltroVoce_;
    int iscrizioneVoce_ = 0;
    bool voceAttiva_ = false; // a voice client exists and the window is not closing
    bool chiusura_ = false;
    bool aperta_ = false;
    bool chiusuraConfermata_ = false; // the user or a stop signal said the live connections may go
    bool domandaAperta_ = false;      // the closing question is on screen
};

} // namespace Nivara
