#pragma once

#include "connections/record/Connessione.h"
#include "shell/session/IVoceSessione.h"
#include "transport/contract/ITrasporto.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QComboBox;
class QLabel;
class QMenu;
class QAction;
class QAbstractButton;
class QGridLayout;
class QKeyEvent;
class QWheelEvent;
class QTimer;

namespace FONDA {
class FSettings;
}
namespace FONDA::RENDER {
class FTerminale;
class FTerminaleVista;
}

namespace Nivara {

class LettoreRighe;
class UscitaMcp;
struct TemaColori;

// One terminal: a view with its model, at most one open connection, a status line and a command
// bar that the window showing the session puts in its title area. Everything runs on the UI thread
// except the receive path, which runs on the transport's own thread and never touches a control.
class SessioneTerminale : public QWidget {
    Q_OBJECT

public:
    static constexpr int RigheStorico = 10000;

    // Counters of a bridge between two connections; only the bridge uses them.
    // The lock makes a chunk's text and the other column's padding one unit; the counts are
    // written under it and read by the status timer without it.
    struct ContatoriPonte {
        std::mutex Blocco;
        QElapsedTimer Cronometro;
        std::atomic<std::int64_t> DaAaB{0};
        std::atomic<std::int64_t> DaBaA{0};
        std::int64_t UltimoPezzo = -1; // nanoseconds on Cronometro, -1 before the first chunk
        QTimer* Timer = nullptr;       // the 500 ms status timer while a bridge runs
    };

    // connessione: the saved connection to select in the list; none takes the last one used.
    SessioneTerminale(FONDA::FSettings& settings, const std::optional<QString>& connessione = std::nullopt,
                      QWidget* parent = nullptr);
    ~SessioneTerminale() override;

    int Id() const { return id_; }
    const std::optional<QString>& Nome() const { return nome_; }
    FONDA::FSettings& Settings() const { return settings_; }

    ITrasporto* TrasportoA() const { return trasportoA_.get(); }
    const std::optional<Connessione>& ConnessioneA() const { return connessioneA_; }
    ITrasporto* TrasportoB() const { return trasportoB_.get(); }
    const std::optional<Connessione>& ConnessioneB() const { return connessioneB_; }
    bool Connessa() const { return trasportoA_ != nullptr; }

    FONDA::RENDER::FTerminaleVista* Vista() const { return vista_; }
    FONDA::RENDER::FTerminaleVista* VistaB() const { return vistaB_; }
    FONDA::RENDER::FTerminale& Terminale() const;
    // The panel that holds Vista alone, or the bridge's columns.
    QWidget* AreaTerminale() const { return area_; }
    // Not a child of the session: the window that shows it adopts it; deleted with the session otherwise.
    QWidget* BarraComandi() const { return barra_; }

    bool Staccata() const { return staccata_; }
    void ImpostaStaccata(bool staccata);
    int ColonneVista() const { return colonneVista_; }
    int RigheVista() const { return righeVista_; }
    bool Esadecimale() const { return esadecimale_.load(); }
    void ImpostaEsadecimale(bool esadecimale);
    bool Dettatura() const { return dettatura_; }
    // Incremented each time a macro starts; gives the new number.
    int NuovaCorsaMacro() { return ++corsaMacro_; }
    int CorsaMacro() const { return corsaMacro_; }
    UscitaMcp& Uscita() const { return *uscita_; }
    // The capture itself, for a reader on another thread that may outlive this session.
    std::shared_ptr<UscitaMcp> UscitaCondivisa() const { return uscita_; }
    ContatoriPonte& Ponte() { return ponte_; }

    // --- Connection lifecycle ---
    // None on success, else the error text (also shown as a red notice).
    std::optional<QString> Connetti(const QString& nome);
    std::optional<QString> Apri(const Connessione& record);
    void ConnettiOChiudi();
    // Shows the connections window over the window holding the session; returns at once.
    void ApriConnessioni();
    void Chiudi(const QString& motivo);
    // The session is being discarded; it is not used afterwards.
    void Termina();
    void Ricarica();
    void RiempiConnessioni(const QString& voluta);
    // The name selected in the connection list, or empty.
    QString ConnessioneScelta() const;
    // Leaves the bridge's layout: Vista alone in the terminal area.
    void UnaColonna();

    // --- Bridge between two saved connections ---
    // None on success, else the error text. Whatever A sends goes to B and back; nothing typed goes out.
    std::optional<QString> ApriPonte(const QString& nomeA, const QString& nomeB);
    // The two columns: A's traffic on the left, B's on the right, each under a title bar.
    void DueColonne(const QString& titoloA, const QString& titoloB);
    // A chunk from one side, on that side's reading thread: shown level with a gap in the other column.
    void Traffico(const char* dati, int numero, bool daA);
    void StatoPonte();
    // A byte count for the status line: "9999 B", "9,8 kB", "9,5 MB" (the locale's decimal mark).
    static QString Byte(std::int64_t numero);

    // --- Data paths ---
    // Received bytes of side A, on the transport's thread.
    void DallaConnessione(const char* dati, int numero);
    // Keys, text, paste and reports for the connection (also macros, dictation, the assistant).
    void DallaTastiera(const QByteArray& dati);
    // A copy of a received chunk in which every LF that does not follow a CR gets one; ultimoCr
    // carries whether the previous chunk ended with CR, and is left telling the same of this one.
    static QByteArray ConvertiLf(const char* dati, int numero, bool& ultimoCr);

    // --- Messages and display ---
    void Stato(const QString& testo);
    QString TestoStato() const;
    void Nota(const QString& testo);
    void Avviso(const QString& testo);
    QString TitoloAutomatico() const;
    void Rinomina(const QString& testo);
    void Colori(const TemaColori& tema);
    void Carattere(double corpo);
    void Copia();
    void SelezionaTutto();
    void Pulisci();
    void LeggiSelezione();
    QMenu* MenuContestuale() const { return menu_; }

    // --- Operations for the assistant: a text beginning with "ok" is a success ---
    QString McpStato() const;
    QString McpConnetti(const QString& nome);
    QString McpDisconnetti();
    QString McpInvia(const QString& testo, bool invio);
    QString McpTasto(const QString& tasto);
    QString McpPulisci();
    // These two may run on any thread.
    QString McpLeggiUscita(int attesaMs, const QString& finoA);
    QString McpSchermo(int righeStorico) const;
    // UI thread: the shown view as PNG, or none.
    std::optional<QByteArray> McpSchermata();

    // --- Process-wide ---
    // The list of saved connections changed: every living session reloads its list.
    static void AnnunciaConnessioniCambiate();
    static int SeguiConnessioniCambiate(std::function<void()> gestore);
    static void LasciaConnessioniCambiate(int numero);
    // The voice while a voice client exists, else none; set by the main window.
    static void ImpostaVoce(std::shared_ptr<IVoceSessione> voce);
    static std::shared_ptr<IVoceSessione> Voce();

signals:
    // Connection state, name or display mode changed.
    void Cambiata(Nivara::SessioneTerminale* sessione);
    void StaccaORiaggancia(Nivara::SessioneTerminale* sessione);
    // The view received the keyboard focus.
    void Attivata(Nivara::SessioneTerminale* sessione);

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override;

private:
    // What a transport's callbacks reach: closed (sessione null) before the transport is, so a
    // late callback finds nothing, and a loss is matched to the attempt that reported it.
    struct Cancello {
        std::mutex Blocco;
        SessioneTerminale* Sessione = nullptr;
        std::uint64_t Tentativo = 0;
    };
    enum class Esito { Mandato, NonConnessa, Ponte, NonRiuscito };

    void Costruisci(const std::optional<QString>& connessione);
    QWidget* CostruisciBarra();
    void CostruisciMenu();
    void Collega(ITrasporto& trasporto, const std::shared_ptr<Cancello>& cancello);
    static void ChiudiCancello(const std::shared_ptr<Cancello>& cancello);
    void Perso(std::uint64_t tentativo, const QString& motivo);
    void CollegaPonte(ITrasporto& trasporto, ITrasporto* altro, bool daA, const std::shared_ptr<Cancello>& cancello);
    void PersoPonte(std::uint64_t tentativo, const QString& motivo);
    bool RotellaPonte(QWheelEvent* evento);
    // One column of the bridge: a title bar in the side's colour above the side's view.
    QWidget* ColonnaPonte(const QString& titolo, const QString& colore, FONDA::RENDER::FTerminaleVista* vista,
                          const QString& nome);
    void ChiudiTrasporti();
    static void ChiudiInsieme(ITrasporto* a, ITrasporto* b);
    void Seleziona(const QString& nome);
    void StatoComandi();
    Esito Manda(const QByteArray& dati);
    QString Fallito(Esito esito) const;
    void Dump(const QByteArray& dati, bool ricevuti);
    void Scrivi(const QString& testo);
    bool TastoGiu(QKeyEvent* evento);
    bool TastoSu(QKeyEvent* evento);
    void FineDettatura();
    void ParlaAvviso(const QString& testo);

    const int id_;
    FONDA::FSettings& settings_;
    std::optional<QString> nome_;

    std::unique_ptr<ITrasporto> trasportoA_;
    std::optional<Connessione> connessioneA_;
    std::unique_ptr<ITrasporto> trasportoB_;
    std::optional<Connessione> connessioneB_;
    std::shared_ptr<Cancello> cancelloA_;
    std::shared_ptr<Cancello> cancelloB_;
    std::uint64_t tentativi_ = 0;
    std::atomic<bool> connessa_{false};

    FONDA::RENDER::FTerminaleVista* vista_ = nullptr;
    // Set and cleared under ponte_.Blocco: the reading threads of a bridge look at it there.
    FONDA::RENDER::FTerminaleVista* vistaB_ = nullptr;
    QWidget* area_ = nullptr;
    QGridLayout* griglia_ = nullptr;
    QLabel* stato_ = nullptr;
    QComboBox* elenco_ = nullptr;
    QAbstractButton* connetti_ = nullptr;
    QWidget* stacca_ = nullptr;
    QWidget* riaggancia_ = nullptr;
    QPointer<QWidget> barra_;
    QMenu* menu_ = nullptr;
    QAction* leggi_ = nullptr;

    bool staccata_ = false;
    int colonneVista_ = 80;
    int righeVista_ = 24;
    std::atomic<bool> esadecimale_{false};
    // LF to CR LF for the open connection, and whether the last byte it saw was CR; both are
    // set before the transport's thread starts and then used only there.
    std::atomic<bool> convertiLf_{false};
    bool ultimoCr_ = false;
    bool dettatura_ = false;
    int corsaMacro_ = 0;
    bool terminata_ = false;
    int iscrizione_ = 0;

    std::shared_ptr<UscitaMcp> uscita_;
    std::unique_ptr<IParlatore> parlatore_;
    std::unique_ptr<LettoreRighe> lettore_;
    ContatoriPonte ponte_;

    // --- Bridge display off the reading threads (SessioneTerminalePonte.cpp) ---
private:
    // Writes a bridge's chunks into its columns on a thread of its own, in the order they came.
    class SchermoPonte;
    // The display, made on first use; taken under ponte_.Blocco.
    std::shared_ptr<SchermoPonte> SchermoDelPonte();
    // Set under ponte_.Blocco and kept until the session goes (the last member: its thread ends first).
    std::shared_ptr<SchermoPonte> schermoPonte_;
};

} // namespace Nivara
