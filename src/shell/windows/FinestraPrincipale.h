#pragma once

#include "assistant/tools/IFinestraMcp.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QHBoxLayout;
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
class FinestraTerminale;
class McpServer;
class SessioneTerminale;
struct Macro;

// The program's one main window: the terminal sessions as tabs, the selected session's command bar
// in the title area, the menu bar with every command, detached windows for sessions that left the
// tabs, and on close the window's place, the end of every session and one save of the settings.
// It owns every session for the whole run; a detached window only shows one. It also owns the
// assistant's server, and answers the assistant's tools (IFinestraMcp, on the UI thread).
class FinestraPrincipale : public QMainWindow, public IFinestraMcp {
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
    // Every live session, attached or detached, in creation order.
    const QList<SessioneTerminale*>& Sessioni() const { return sessioni_; }
    // The sessions that live in a window of their own.
    const std::map<SessioneTerminale*, FinestraTerminale*>& Staccate() const { return staccate_; }
    // The target of the menu commands; none after the active session closed until a tab is chosen.
    SessioneTerminale* Attiva() const { return attiva_; }
    QTabWidget* Schede() const { return schede_; }
    QMenuBar* BarraMenu() const { return barraMenu_; }
    // What the right end of the title area shows: the selected session's command bar, or nothing.
    QWidget* Intestazione() const { return intestazione_; }
    // The text of a session's tab, or empty when it has none.
    QString TitoloScheda(const SessioneTerminale* sessione) const;

    // A new session in a new tab (selected); with a name it connects to that saved connection.
    SessioneTerminale* NuovaSessione(const std::optional<QString>& connessione = std::nullopt);
    // Ends the session and takes it away; the window always keeps a tab (except while closing).
    void ChiudiSessione(SessioneTerminale* sessione);
    void StaccaORiaggancia(SessioneTerminale* sessione);
    void Stacca(SessioneTerminale* sessione);
    void Riaggancia(SessioneTerminale* sessione);
    void RiagganciaTutti();
    // Asks for the new name over the window that shows the session.
    void Rinomina(SessioneTerminale* sessione);
    // 0: the normal size; otherwise the stored size moved by the step, within 8..32, for every session.
    void Carattere(int passo);
    // Stores the terminal colour theme and gives it to every session.
    void Colori(const QString& nome);
    void ApplicaColori();
    SessioneTerminale* TrovaSessione(int numero) const;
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
    std::optional<QString> EseguiMacro(const Macro& macro);
    // The macro window, modal; the menu is rebuilt once it closes.
    void GestisciMacro();
    // The bridge dialog, modal; two names open a bridge between them in a new session.
    void NuovoPonte();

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
    McpServer& ServerMcp() const { return *mcp_; }
    QAction* VoceMcp() const { return voceMcp_; }

    // The session handle may outlive the session: it then answers as a session that is not there, and
    // a read of its output already waiting ends on its own time without touching the closed session.
    std::shared_ptr<ISessioneMcp> TrovaSessione(int n) override;
    QString McpSessioni() override;
    QString McpNuovaSessione(const QString& connessione) override;
    QString McpRinomina(int n, const QString& nome) override;
    QString McpChiudiSessione(int n) override;
    QString McpStacca(int n, bool staccata) override;
    QString McpNuovoPonte(const QString& a, const QString& b) override;
    QString McpMacro() override;
    QString McpEseguiMacro(const QString& nome, int n) override;
    QString McpElenco() override;
    QString McpPorte() override;
    QString McpSalva(const Connessione& record) override;

    // Keeps the window on a screen: too big → 75 % of the working area (at most 1100 × 700) and
    // centred; partly outside → centred.
    void DentroLoSchermo();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CostruisciTestata();
    void CostruisciMenu();
    QMenu* Menu(const QString& titolo);
    // A menu item; "_" marks its access key.
    QAction* Comando(QMenu* menu, const QString& testo, std::function<void()> comando);
    // With a key that this window handles wherever its focus is, shown beside the item.
    QAction* ComandoTasto(QMenu* menu, const QString& testo, const QString& tasto, std::function<void()> comando);
    // With a key that is only shown beside the item.
    QAction* ComandoMostrato(QMenu* menu, const QString& testo, const QString& mostrato,
                             std::function<void()> comando);
    void ConAttiva(const std::function<void(SessioneTerminale&)>& comando);
    void RiempiColori(QMenu* menu);
    void SegnaColori();
    void Aggancia(SessioneTerminale* sessione);
    void MenuScheda(SessioneTerminale* sessione, const QPoint& dove);
    void MostraBarra(SessioneTerminale* sessione);
    void VuotaIntestazione();
    bool MostraBarraDi(const SessioneTerminale* sessione) const;
    void TogliScheda(SessioneTerminale* sessione);
    void Attivata(SessioneTerminale* sessione);
    void Fuoco(SessioneTerminale* sessione);
    void MemorizzaPosto();
    void Centra();

    // Features that are not part of this window yet join it here: each hook is called where its
    // feature belongs and adds nothing until the feature exists.
    void VociAssistente(QMenu* file, QAction* prima);
    void VociImpostazioni(QMenu* file, QAction* prima);
    void VociPonte(QMenu* finestra, QAction* prima);
    void MenuMacroEVoce(QAction* prima);
    void VociAiuto(QMenu* aiuto, QAction* prima);
    // The voice menu, after the macro menu.
    void CostruisciMenuVoce(QAction* prima);
    // A check item of the voice menu that stores its state under the key.
    QAction* Opzione(QMenu* menu, const QString& testo, const QString& chiave, bool predefinito);
    void AvviaVoce();
    void FermaVoce();
    void AvviaServizi();
    void DopoApertura();
    void FermaServizi();

    // Carries the voice component's change reports, made on its own threads, to this window while it lives.
    struct InoltroVoce;

    // Deletes the server where its type is known, so the window's own files need not know it.
    struct CancellaMcp {
        void operator()(McpServer* server) const;
    };

    FONDA::FSettings& settings_;
    std::unique_ptr<McpServer, CancellaMcp> mcp_;
    QAction* voceMcp_ = nullptr;
    FUI::FWindowMemory* memoria_ = nullptr;
    AggiornamentiFinestra* aggiornamenti_ = nullptr;
    QTabWidget* schede_ = nullptr;
    QWidget* intestazione_ = nullptr;
    QHBoxLayout* rigaIntestazione_ = nullptr;
    QMenuBar* barraMenu_ = nullptr;
    QAction* esadecimale_ = nullptr;
    QMenu* menuMacro_ = nullptr;
    QList<QAction*> tastiMacro_; // the macro items whose keys this window handles
    QActionGroup* gruppoColori_ = nullptr;
    QMenu* menuVoce_ = nullptr;
    QAction* statoVoce_ = nullptr;
    QAction* zitto_ = nullptr;
    QList<QAction*> opzioniVoce_; // the check items; each keeps its key and default
    std::shared_ptr<InoltroVoce> inoltroVoce_;
    int iscrizioneVoce_ = 0;
    QList<SessioneTerminale*> sessioni_;
    std::map<SessioneTerminale*, FinestraTerminale*> staccate_;
    SessioneTerminale* attiva_ = nullptr;
    bool chiusura_ = false;
    bool aperta_ = false;
};

} // namespace Nivara
