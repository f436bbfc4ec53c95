#pragma once

#include "terminal/input/FTerminaleIngresso.h"
#include "terminal/model/FTerminaleAnalizzatore.h"
#include "terminal/model/FTerminaleAzioni.h"
#include "terminal/model/FTerminaleEvento.h"
#include "terminal/model/FTerminaleRiga.h"
#include "terminal/model/FTerminaleSchermo.h"
#include "terminal/model/FTerminaleStile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace FONDA::RENDER {

// The terminal model: a primary and an alternate screen, the scrollback, the cursor, the
// scrolling region, tab stops, modes and the drawing style, driven by the bytes a host sends.
//
// Locking: Ricevi, Ridimensiona and TestoRiga take Blocco themselves; every other member is
// read or written by code that holds Blocco, except the atomic flags, which the input
// encoders and the view's timer read without it. Events are raised after Blocco is released.
class FTerminale : private FTerminaleAzioni {
public:
    struct FPosizione {
        int Riga = -1;
        int Colonna = 0;
    };

    FTerminale(int colonne, int righe, int storico);
    ~FTerminale() override;
    FTerminale(const FTerminale&) = delete;
    FTerminale& operator=(const FTerminale&) = delete;

    mutable std::recursive_mutex Blocco;

    // --- Entry points (they lock) ---
    void Ricevi(const char* dati, qsizetype n);
    void Ricevi(const QByteArray& dati) { Ricevi(dati.constData(), dati.size()); }
    void Ricevi(const char* utf8) { Ricevi(QByteArray::fromRawData(utf8, utf8 ? qstrlen(utf8) : 0)); }
    void Ricevi(const QString& testo);
    // Capped at MassimoColonne x MassimoRighe, whatever asks: no size of a window or a text makes a grid
    // beyond what a screen can show.
    void Ridimensiona(int colonne, int righe);
    static constexpr int MassimoColonne = 1000;
    static constexpr int MassimoRighe = 500;
    // When the text of each row first arrived (FTerminaleRiga::Ora): the time of the chunk that brought it,
    // read once per Ricevi. A row of the screen or the scrollback keeps it as it moves.
    std::int64_t OraRicevuta() const { return oraRicevuta_; }
    // The text of a row of the screen in use ("" outside the grid).
    QString TestoRiga(int riga) const;
    // Ready for a new host: a soft reset (DECSTR) that also leaves the alternate screen (the cursor saved on
    // entering it comes back) and turns off what a program left on that would otherwise reach the next one:
    // mouse reports and their encoding, focus reports, the keypad's application mode, the cursor's shape,
    // and a sequence left unfinished. The main screen and the scrollback are kept.
    void ReimpostaModi();

    // --- Grid (hold Blocco) ---
    int Colonne() const { return colonne_; }
    int Righe() const { return righe_; }
    int MassimoStorico() const { return massimo_; }
    // A new bound for the scrollback (below 1: none); rows beyond it go at once, the oldest first.
    void ImpostaMassimoStorico(int righe);
    const FTerminaleSchermo& Schermo() const { return inAlternativo_ ? alternativo_ : principale_; }
    const FTerminaleSchermo& SchermoPrincipale() const { return principale_; }
    const FTerminaleSchermo& SchermoAlternativo() const { return alternativo_; }
    bool InAlternativo() const { return inAlternativo_; }
    // Scrollback rows readers see: min(rows kept, MassimoStorico).
    int RigheStorico() const;
    // Row i of the visible scrollback, 0 the oldest; std::out_of_range outside [0, RigheStorico).
    const FTerminaleRigaPtr& RigaStorico(int i) const;
    // Rows kept, including up to 256 beyond the limit that are trimmed in one step.
    int ContaStorico() const { return static_cast<int>(storico_.size()); }
    // Bytes held by the kept scrollback rows.
    std::size_t MemoriaStorico() const;
    // The first broken invariant of the grid (cursor on the grid, margins ordered, rows as
    // wide as the grid, wide characters whole, scrollback within its bound), or "" (locks).
    QString Incoerenza() const;

    int MargineAlto() const { return margineAlto_; }
    int MargineBasso() const { return margineBasso_; }
    bool Tabulazione(int colonna) const;
    // Designated set of G0 (0) or G1 (1): 'B' ASCII, '0' DEC special graphics.
    char16_t Insieme(int g) const { return insiemi_[g & 1]; }
    int InsiemeAttivo() const { return insiemeAttivo_; }
    bool ACapoSospeso() const { return aCapoSospeso_; }
    FPosizione UltimaCella() const { return ultimaCella_; }
    char32_t UltimoCarattere() const { return ultimoCarattere_; }
    bool DopoUnione() const { return dopoUnione_; }
    bool DopoRegionale() const { return dopoRegionale_; }
    int Fase() const { return analizzatore_.FaseAttuale(); }
    // Feeds every byte through the parser's state table one at a time and prints every
    // character on its own (slow): the reference the fast paths are checked against.
    void AnalisiDiRiferimento(bool attiva) { analizzatore_.SoloRegole(attiva); }

    // --- Hyperlinks from the host (OSC 8; hold Blocco) ---
    // Longest target kept; a longer one makes no link.
    static constexpr int LunghezzaCollegamento = 2048;
    // The target of a cell's link (FTerminaleStile::Collegamento), "" for 0 or an id no longer in use.
    QString Collegamento(int id) const;
    // Targets in the table.
    int ContaCollegamenti() const { return static_cast<int>(chiaviCollegamenti_.size()); }

    // --- Colours ---
    // 0xRRGGBB of a colour code.
    std::uint32_t ColoreDa(std::int32_t codice, bool sfondo) const;
    static constexpr std::int32_t Rgb(int r, int g, int b)
    {
        return static_cast<std::int32_t>(0x01000000u | (static_cast<std::uint32_t>(r) & 0xFFu) << 16 |
                                         (static_cast<std::uint32_t>(g) & 0xFFu) << 8 |
                                         (static_cast<std::uint32_t>(b) & 0xFFu));
    }
    static std::array<std::uint32_t, 256> TavolozzaDiSerie();

    // --- State read and written by the view, the session and the themes (hold Blocco) ---
    int CursoreRiga = 0;
    int CursoreColonna = 0;
    FTerminaleStile Stile;
    std::uint32_t ColoreTesto = 0xD4D4D4;
    std::uint32_t ColoreSfondo = 0x1E1E1E;
    std::array<std::uint32_t, 256> Tavolozza;
    QString Titolo;
    bool CursoreVisibile = true;
    int FormaCursore = 0;
    bool TastierinoApplicazione = false;
    bool SchermoInverso = false;
    bool Origine = false;
    bool ACapoAutomatico = true;
    bool Inserimento = false;

    // Flags also read without Blocco (input encoders, redraw timer); written under it.
    std::atomic<bool> TastiApplicazione{false};
    std::atomic<bool> NuovaRiga{false};
    std::atomic<bool> IncollaDelimitato{false};
    std::atomic<int> ModoMouse{0};
    std::atomic<bool> MouseSgr{false};
    std::atomic<bool> SegnalaFuoco{false};
    std::atomic<bool> Sincronizzato{false};
    std::atomic<std::uint64_t> Modifiche{0};
    // Threads that asked to have Blocco before the thread feeding the model (the view, to draw): raised
    // from the request until they let go of it again (FPrecedenza). Meanwhile Ricevi waits before taking
    // Blocco, since the mutex is not fair and a thread feeding the model chunk after chunk would otherwise
    // take it back at once.
    mutable std::atomic<int> AttesaBlocco{0};

    // Blocco taken ahead of the thread feeding the model, for the UI thread. Both sides spin rather than
    // sleep for the few microseconds either holds the lock (a chunk, a frame's copy), so that neither
    // pays for being woken up; a holder that stays longer (another reader) is waited for as usual.
    class FPrecedenza {
    public:
        explicit FPrecedenza(const FTerminale& t);
        ~FPrecedenza();
        FPrecedenza(const FPrecedenza&) = delete;
        FPrecedenza& operator=(const FPrecedenza&) = delete;

    private:
        const FTerminale& t_;
    };

    // --- User input into bytes for the host (no lock; they read the flags above) ---
    FModiIngresso ModiIngresso() const;
    QByteArray Tasto(FTerminaleTasto tasto, bool shift, bool ctrl, bool alt) const;
    static QByteArray Testo(const QString& testo, bool ctrl, bool alt);
    QByteArray Incolla(const QString& testo) const;
    QByteArray Mouse(FTerminaleMouse tipo, int pulsante, int riga, int colonna, bool shift, bool ctrl,
                     bool alt) const;
    QByteArray Fuoco(bool attivo) const;

    // --- Events, raised on the thread that called Ricevi, after Blocco is released ---
    FTerminaleEvento<FTerminale&, const QByteArray&> Risposte; // once per answer, in order
    FTerminaleEvento<FTerminale&, const QString&> NuovoTitolo; // the last title of the Ricevi
    FTerminaleEvento<FTerminale&> Campanello;                  // once per BEL
    // After every Ricevi (last) and ReimpostaModi: the grid may have changed (Modifiche moved). A view waits on
    // it instead of polling; a subscriber must be quick and take no lock of the model's (it runs on the
    // feeding thread, once per chunk, and within ReimpostaModi under Blocco).
    FTerminaleEvento<FTerminale&> Cambiato;

private:
    struct FCursoreSalvato {
        bool Salvato = false;
        int Riga = 0;
        int Colonna = 0;
        bool ACapoSospeso = false;
        bool Origine = false;
        FTerminaleStile Stile;
        char16_t G0 = 'B';
        char16_t G1 = 'B';
        int InsiemeAttivo = 0;
    };

    // Parser actions (FTerminaleDispatch.cpp, FTerminaleStampa.cpp).
    void StampaAscii(const char* testo, std::size_t n) override;
    void StampaCodice(char32_t cp) override;
    void StampaCodici(const char32_t* cp, std::size_t n) override;
    std::size_t StampaUtf8(const std::uint8_t* dati, std::size_t n) override;
    void Controllo(std::uint8_t c) override;
    void Esc(std::uint8_t intermedio, std::uint8_t finale) override;
    void Csi(const FTerminaleParametri& p, std::uint8_t marcatore, std::uint8_t intermedio,
             std::uint8_t finale) override;
    void Osc(const QString& testo) override;
    // Csi for every sequence but SGR.
    void CsiNonSgr(const FTerminaleParametri& p, std::uint8_t marcatore, std::uint8_t intermedio, std::uint8_t finale);

    // Before a chunk: lets a thread that asked for Blocco (FPrecedenza) have it first, within a bound.
    void CediIlPasso() const;

    // Printing (FTerminaleStampa.cpp).
    void Stampa(char32_t cp);
    void Unisci(char32_t cp);
    void DopoCorsa(int riga, int colonna, int ultimaColonna, char32_t ultimo, unsigned maschera, bool unisci);
    void ACapo();
    void Ripeti(int n);
    void StampaCorsaAscii(const char* testo, std::size_t n); // StampaAscii past its one-character case

    // Grid primitives (FTerminaleOperazioni.cpp).
    FTerminaleStile Vuoto() const { return {-1, Stile.Sfondo, 0}; }
    FTerminaleSchermo& SchermoInUso() { return inAlternativo_ ? alternativo_ : principale_; }
    FTerminaleRiga& RigaCursore() { return SchermoInUso().Riga(CursoreRiga); }
    FTerminaleRigaPtr RigaNuova(int colonne, const FTerminaleStile& stile);
    void Ricicla(FTerminaleRigaPtr riga);
    std::vector<FTerminaleRigaPtr> NuovoSchermo(int colonne, int righe);
    static std::vector<std::uint8_t> NuoveTabulazioni(int colonne);
    void Vai(int riga, int colonna);
    void Libera(FTerminaleRiga& riga, int colonna);
    void SpostaADestra(FTerminaleRiga& riga, int colonna, int n);
    void Indice();
    void IndiceInverso();
    void ScorriSu(int n);
    void ScorriGiu(int n);
    // The row is kept compact; its cell storage goes to erede (the blank row that took its place) when given.
    void AlloStorico(FTerminaleRigaPtr riga, FTerminaleRiga* erede = nullptr);
    void InserisciRighe(int n);
    void TogliRighe(int n);
    void TogliCelle(int n);
    void SvuotaCelle(int n);
    void CancellaRiga(int modo);
    void CancellaSchermo(int modo);
    void PulisciSchermo(FTerminaleSchermo& schermo);
    void Alternativo(bool usa, bool pulisci);
    void SalvaCursore();
    void RipristinaCursore();
    void Tabula(int n);
    void TabulaIndietro(int n);
    void ResetMorbido();
    void ResetTotale();
    void Allinea();
    void Margini(const FTerminaleParametri& p);
    std::vector<FTerminaleRigaPtr> Rifai(FTerminaleSchermo& schermo, int c, int r, bool attivo, bool alloStorico);

    // Modes, attributes and reports (FTerminaleModi.cpp).
    void Modo(bool privato, int modo, bool imposta);
    void ChiediModo(const FTerminaleParametri& p, bool privato);
    void Sgr(const FTerminaleParametri& p);
    int ColoreEsteso(const FTerminaleParametri& p, int i, std::int32_t& colore);
    void ComandoOsc(const QString& testo);
    // Hyperlinks (FTerminaleCollegamenti.cpp).
    void ComandoCollegamento(const QString& argomento);
    int NumeroCollegamento(const QString& chiave, const QString& destinazione);
    void PulisciCollegamenti();
    static QString RgbX(std::uint32_t colore);
    void ChiSei(const FTerminaleParametri& p, std::uint8_t marcatore);
    void Stato(const FTerminaleParametri& p, std::uint8_t marcatore);
    void Finestra(const FTerminaleParametri& p);
    void Rispondi(const QString& testo);

    FTerminaleAnalizzatore analizzatore_{*this};
    int colonne_;
    int righe_;
    int massimo_;
    FTerminaleSchermo principale_;
    FTerminaleSchermo alternativo_;
    bool inAlternativo_ = false;
    std::deque<FTerminaleRigaPtr> storico_;
    std::int64_t oraRicevuta_ = 0; // the chunk being parsed: ms since the epoch
    std::vector<FTerminaleRigaPtr> riserva_; // blank rows to reuse, so scrolling seldom allocates
    int margineAlto_ = 0;
    int margineBasso_;
    std::vector<std::uint8_t> tabulazioni_;
    char16_t insiemi_[2] = {'B', 'B'};
    int insiemeAttivo_ = 0;
    bool aCapoSospeso_ = false;
    FPosizione ultimaCella_;
    char32_t ultimoCarattere_ = 32;
    bool dopoUnione_ = false;
    bool dopoRegionale_ = false;
    FCursoreSalvato salvati_[2];

    // Link targets by id - 1 (an empty slot is free), the id of each (id parameter, target) pair, the ids
    // free for reuse, and the new links asked for and the bytes received since the table was last swept for
    // ids no cell uses.
    std::vector<QString> collegamenti_;
    QHash<QString, int> chiaviCollegamenti_;
    std::vector<int> collegamentiLiberi_;
    int richiesteCollegamenti_ = 0;
    std::uint64_t ricevutiCollegamenti_ = 0; // bytes received since that sweep

    // Collected during one Ricevi, raised after it.
    QList<QByteArray> risposte_;
    std::optional<QString> titoloInAttesa_;
    int campanelli_ = 0;
};

} // namespace FONDA::RENDER
