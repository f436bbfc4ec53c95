#pragma once

#include "assistant/tools/RispostaAttesa.h"
#include "connections/record/Connessione.h"
#include "shell/session/IVoceSessione.h"
#include "shell/session/PreferenzeTerminale.h"
#include "shell/session/Sessione.h"
#include "transport/contract/ITrasporto.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QMenu;
class QAction;
class QAbstractButton;
class QGridLayout;
class QKeyEvent;
class QWheelEvent;

namespace FONDA {
class FSettings;
}
namespace FONDA::RENDER {
class FTerminale;
class FTerminaleVista;
}

namespace Nivara {

class RigaComando;
class UscitaMcp;
class IndicatoriLinee;
struct TemaColori;

// One terminal on the screen: the view of a session (Sessione, which owns the connection, the model and
// the capture), a status line, the context menu, dictation, a bridge's two columns and a command bar
// that the window showing the session puts in its title area. UI thread only; what the session does off
// it (the receive path) never touches a control.
class SessioneTerminale : public QWidget {
    Q_OBJECT

public:
    static constexpr int RigheStorico = Sessione::RigheStorico;
    using ContatoriPonte = Sessione::ContatoriPonte;

    // connessione: the saved connection to select in the list; none takes the last one used.
    SessioneTerminale(FONDA::FSettings& settings, const std::optional<QString>& connessione = std::nullopt,
                      QWidget* parent = nullptr);
    ~SessioneTerminale() override;

    // The session shown.
    Sessione& Nucleo() const { return *sessione_; }

    int Id() const { return id_; }
    const std::optional<QString>& Nome() const { return sessione_->Nome(); }
    FONDA::FSettings& Settings() const { return sessione_->Settings(); }

    ITrasporto* TrasportoA() const { return sessione_->TrasportoA(); }
    const std::optional<Connessione>& ConnessioneA() const { return sessione_->ConnessioneA(); }
    ITrasporto* TrasportoB() const { return sessione_->TrasportoB(); }
    const std::optional<Connessione>& ConnessioneB() const { return sessione_->ConnessioneB(); }
    bool Connessa() const { return sessione_->Connessa(); }
    // A connection attempt is in progress.
    bool InCorso() const { return sessione_->InCorso(); }
    // The last connection was lost and none has been opened since.
    bool Persa() const { return sessione_->Persa(); }

    FONDA::RENDER::FTerminaleVista* Vista() const { return vista_; }
    FONDA::RENDER::FTerminaleVista* VistaB() const { return vistaB_; }
    FONDA::RENDER::FTerminale& Terminale() const { return sessione_->Terminale(); }
    // The panel that holds Vista alone, or the bridge's columns.
    QWidget* AreaTerminale() const { return area_; }
    // The serial line in the status bar (shown while a serial device is connected).
    IndicatoriLinee* Linee() const { return linee_; }
    // Not a child of the session: the window that shows it adopts it; deleted with the session otherwise.
    QWidget* BarraComandi() const { return barra_; }

    bool Staccata() const { return sessione_->Staccata(); }
    void ImpostaStaccata(bool staccata);
    int ColonneVista() const { return sessione_->ColonneVista(); }
    int RigheVista() const { return sessione_->RigheVista(); }
    bool Esadecimale() const { return sessione_->Esadecimale(); }
    void ImpostaEsadecimale(bool esadecimale) { sessione_->ImpostaEsadecimale(esadecimale); }
    bool Dettatura() const { return dettatura_; }
    // Incremented each time a macro starts; gives the new number.
    int NuovaCorsaMacro() { return sessione_->NuovaCorsaMacro(); }
    int CorsaMacro() const { return sessione_->CorsaMacro(); }
    UscitaMcp& Uscita() const { return sessione_->Uscita(); }
    // The capture itself, for a reader on another thread that may outlive this session.
    std::shared_ptr<UscitaMcp> UscitaCondivisa() const { return sessione_->UscitaCondivisa(); }
    ContatoriPonte& Ponte() { return sessione_->Ponte(); }

    // --- Connection lifecycle ---
    // None on success, else the error text (also shown as a red notice).
    std::optional<QString> Connetti(const QString& nome) { return sessione_->Connetti(nome); }
    std::optional<QString> Apri(const Connessione& record) { return sessione_->Apri(record); }
    // Connects, disconnects, or ends the attempt in progress; an attempt does not wait (Sessione::Avvia).
    void ConnettiOChiudi();
    // Shows the connections window over the window holding the session; returns at once.
    void ApriConnessioni();
    void Chiudi(const QString& motivo) { sessione_->Chiudi(motivo); }
    // The session is being discarded; it is not used afterwards.
    void Termina();
    void Ricarica();
    void RiempiConnessioni(const QString& voluta);
    // The name selected in the connection list, or empty.
    QString ConnessioneScelta() const;
    // Leaves the bridge's layout: Vista alone in the terminal area.
    void UnaColonna() { sessione_->ImpostaModelloB(nullptr); }

    // --- Bridge between two saved connections ---
    // None on success, else the error text. Whatever A sends goes to B and back; nothing typed goes out.
    std::optional<QString> ApriPonte(const QString& nomeA, const QString& nomeB)
    {
        return sessione_->ApriPonte(nomeA, nomeB);
    }
    // The same without waiting: the status counts the seconds and the connect button ends the attempt.
    void AvviaPonte(const QString& nomeA, const QString& nomeB) { sessione_->AvviaPonte(nomeA, nomeB); }
    // A bridge started as AvviaPonte; the answer, built from the error (none once open), comes at the end.
    std::shared_ptr<RispostaAttesa> McpAvviaPonte(const QString& nomeA, const QString& nomeB,
                                                  std::function<QString(const std::optional<QString>&)> testo);
    // The closed bridge's columns are still shown (title "A ⇄ B · ponte chiuso"); F5 opens it again.
    bool PonteChiuso() const { return sessione_->PonteChiuso(); }
    void RiapriPonte();
    // The two columns: A's traffic on the left, B's on the right, each under a title bar.
    void DueColonne(const QString& titoloA, const QString& titoloB);
    // A chunk from one side, on that side's reading thread: shown level with a gap in the other column.
    void Traffico(const char* dati, int numero, bool daA) { sessione_->Traffico(dati, numero, daA); }
    void StatoPonte() { sessione_->StatoPonte(); }
    // A byte count for the status line: "9999 B", "9,8 kB", "9,5 MB" (the locale's decimal mark).
    static QString Byte(std::int64_t numero) { return Sessione::Byte(numero); }

    // --- Data paths ---
    // Received bytes of side A, on the transport's thread.
    void DallaConnessione(const char* dati, int numero) { sessione_->DallaConnessione(dati, numero); }
    // Keys, text, paste and reports for the connection (also macros, dictation, the assistant).
    void DallaTastiera(const QByteArray& dati) { sessione_->DallaTastiera(dati); }
    // A copy of a received chunk in which every LF that does not follow a CR gets one; ultimoCr
    // carries whether the previous chunk ended with CR, and is left telling the same of this one.
    static QByteArray ConvertiLf(const char* dati, int numero, bool& ultimoCr)
    {
        return Sessione::ConvertiLf(dati, numero, ultimoCr);
    }

    // --- Messages and display ---
    void Stato(const QString& testo) { sessione_->Stato(testo); }
    QString TestoStato() const { return sessione_->TestoStato(); }
    void Nota(const QString& testo) { sessione_->Nota(testo); }
    void Avviso(const QString& testo) { sessione_->Avviso(testo); }
    // A lost connection's name carries a warning mark ("\u26a0 name").
    QString TitoloAutomatico() const;
    // A title for a tab or a window: at most LunghezzaTitolo characters, the rest elided with "…"; the
    // whole name stays in the session and in the assistant's list.
    static constexpr int LunghezzaTitolo = 60;
    static QString TitoloBreve(const QString& titolo);
    void Rinomina(const QString& testo) { sessione_->Rinomina(testo); }
    void Colori(const TemaColori& tema);
    void Carattere(double corpo);
    // The user's terminal preferences on both views (the colours are the window's: see Colori). Called at the
    // start and whenever PreferenzeTerminale::Annuncia tells of a change.
    void ApplicaPreferenze(const PreferenzeTerminale& preferenze);
    void Copia();
    void SelezionaTutto();
    // The selection copied as HTML in the theme's colours, with its plain text beside it; nothing without one.
    void CopiaComeHtml();
    // Opens the view's search bar.
    void Cerca();
    // Asks for a file and saves scrollback and screen there: plain text, ANSI colours or HTML by the name
    // (SessioneTerminaleStorico.cpp).
    void SalvaStorico();
    void Pulisci();
    // Soft reset of the terminal and a clear screen, for a program that left its modes behind.
    void ReimpostaTerminale();
    void LeggiSelezione();
    QMenu* MenuContestuale() const { return menu_; }
    // The command line under the terminal (SessioneTerminaleRiga.cpp): made when first shown, else null.
    void MostraRigaComando(bool mostra);
    bool RigaComandoVisibile() const;
    RigaComando* Riga() const { return riga_; }
    // Asks whoever shows the session to change the font size by the step (0: the normal size); Ctrl+wheel.
    void ChiediCarattere(int passo) { emit CarattereChiesto(passo); }
    // Keys the window keeps even while the connected view claims the keys it encodes (the user's macro keys).
    void ImpostaTastiRiservati(std::function<bool(const QKeyEvent&)> riservato) { riservato_ = std::move(riservato); }

    // --- Operations for the assistant: a text beginning with "ok" is a success ---
    QString McpStato() const { return sessione_->McpStato(); }
    QString McpConnetti(const QString& nome) { return sessione_->McpConnetti(nome); }
    // The same without waiting: the answer, the same texts, comes once the attempt is over.
    std::shared_ptr<RispostaAttesa> McpAvviaConnetti(const QString& nome);
    // The same with a connection that is not saved.
    std::shared_ptr<RispostaAttesa> McpAvviaConnetti(const Connessione& record);
    QString McpConnettiRecord(const Connessione& record) { return sessione_->McpConnettiRecord(record); }
    QString McpInviaByte(const QByteArray& dati) { return sessione_->McpInviaByte(dati); }
    QString McpDisconnetti() { return sessione_->McpDisconnetti(); }
    QString McpInvia(const QString& testo, bool invio) { return sessione_->McpInvia(testo, invio); }
    QString McpTasto(const QString& tasto) { return sessione_->McpTasto(tasto); }
    QString McpPulisci();
    // These two may run on any thread.
    QString McpLeggiUscita(int attesaMs, const QString& finoA) { return sessione_->McpLeggiUscita(attesaMs, finoA); }
    QString McpSchermo(int righeStorico) const { return sessione_->McpSchermo(righeStorico); }
    // UI thread: the shown view as PNG, or none.
    std::optional<QByteArray> McpSchermata();
    // The picture taken now, its PNG made by the function returned on any thread.
    std::function<std::optional<QByteArray>()> McpScatta();

    // --- Process-wide ---
    // The list of saved connections changed: every living session reloads its list.
    static void AnnunciaConnessioniCambiate() { Sessione::AnnunciaConnessioniCambiate(); }
    static int SeguiConnessioniCambiate(std::function<void()> gestore)
    {
        return Sessione::SeguiConnessioniCambiate(std::move(gestore));
    }
    static void LasciaConnessioniCambiate(int numero) { Sessione::LasciaConnessioniCambiate(numero); }
    // The voice while a voice client exists, else none; set by the main window.
    static void ImpostaVoce(std::shared_ptr<IVoceSessione> voce) { Sessione::ImpostaVoce(std::move(voce)); }
    static std::shared_ptr<IVoceSessione> Voce() { return Sessione::Voce(); }

signals:
    // Connection state, name or display mode changed.
    void Cambiata(Nivara::SessioneTerminale* sessione);
    void StaccaORiaggancia(Nivara::SessioneTerminale* sessione);
    // The view received the keyboard focus.
    void Attivata(Nivara::SessioneTerminale* sessione);
    // A font size step was asked for (ChiediCarattere).
    void CarattereChiesto(int passo);
    // The host rang the bell, or sent output while the view was out of sight; only while the user keeps
    // them on ("terminale.campanella", "terminale.attivita").
    void Campanello(Nivara::SessioneTerminale* sessione);
    void Attivita(Nivara::SessioneTerminale* sessione);

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override;

private:
    void Costruisci(const std::optional<QString>& connessione);
    QWidget* CostruisciBarra();
    QWidget* BarraStato();
    void CostruisciMenu();
    void Seleziona(const QString& nome);
    void StatoComandi();
    // The status line in the theme's warning colour while the last connection is lost.
    void ColoreStato();
    // Takes the bridge's columns down (the session has let go of its right column).
    void TogliColonne();
    bool RotellaPonte(QWheelEvent* evento);
    // One column of the bridge: a title bar in the side's colour above the side's view.
    QWidget* ColonnaPonte(const QString& titolo, const QString& colore, FONDA::RENDER::FTerminaleVista* vista,
                          const QString& nome);
    // SessioneTerminaleIncolla.cpp: a paste of several lines into a connection that does not bracket pastes
    // is asked about first ("terminale.incolla.chiedi"); true when it may go at once.
    bool ControllaIncolla(const QString& testo);
    void SeguiCampanello();
    bool TastoGiu(QKeyEvent* evento);
    bool TastoSu(QKeyEvent* evento);
    void FineDettatura();

    // Declared first: made before the controls that show it; its models outlive it in the views that hold them.
    std::unique_ptr<Sessione> sessione_;
    const int id_; // the session's, kept here too for whoever asks a widget on its way out

    FONDA::RENDER::FTerminaleVista* vista_ = nullptr;
    FONDA::RENDER::FTerminaleVista* vistaB_ = nullptr;
    QWidget* area_ = nullptr;
    QGridLayout* griglia_ = nullptr;
    QLabel* stato_ = nullptr;
    IndicatoriLinee* linee_ = nullptr;
    QComboBox* elenco_ = nullptr;
    QAbstractButton* connetti_ = nullptr;
    QWidget* stacca_ = nullptr;
    QWidget* riaggancia_ = nullptr;
    QPointer<QWidget> barra_;
    QMenu* menu_ = nullptr;
    QAction* leggi_ = nullptr;
    RigaComando* riga_ = nullptr;

    std::function<bool(const QKeyEvent&)> riservato_;
    bool dettatura_ = false;
    bool terminata_ = false;
    int iscrizione_ = 0;
};

} // namespace Nivara
