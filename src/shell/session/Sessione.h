#pragma once

#include "connections/record/Connessione.h"
#include "shell/session/IVoceSessione.h"
#include "shell/session/RegistroSessione.h"
#include "shell/session/TrasferimentoFile.h"
#include "transport/contract/CodaInvio.h"
#include "transport/contract/ITrasporto.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QTime;
class QTimer;

namespace FONDA {
class FSettings;
}
namespace FONDA::RENDER {
class FTerminale;
}

namespace Nivara {

class TrasportoSeriale;
class LettoreRighe;
class RispostaAttesa;
class Riconnessione;
class SchermoPonte;
class UscitaMcp;

// One terminal session without any control: the terminal model, at most one open connection (or a
// bridge of two), the capture for the assistant, the reading of received lines aloud, and the paths of
// the bytes both ways. A widget shows it (SessioneTerminale) and hears of its changes through the
// signals below. Everything runs on the thread that made it except the receive path, which runs on
// the transport's own thread, and the writes: what is typed, pasted, run by a macro or sent by the
// assistant, and the model's answers (cursor and device reports, from the receive path), go to a bounded
// queue per connection that a thread of its own ("NIVARA invio") writes out, so that a far end that does
// not read never holds the window.
class Sessione : public QObject {
    Q_OBJECT

public:
    static constexpr int RigheStorico = 10000;

    // Counters of a bridge between two connections; only the bridge uses them.
    // The lock makes a chunk's text and the other column's padding one unit; the counts are
    // written under it and read by the status timer without it.
    struct ContatoriPonte {
        mutable std::mutex Blocco;
        QElapsedTimer Cronometro;
        std::atomic<std::int64_t> DaAaB{0};
        std::atomic<std::int64_t> DaBaA{0};
        std::int64_t UltimoPezzo = -1; // nanoseconds on Cronometro, -1 before the first chunk
        QTimer* Timer = nullptr;       // the 500 ms status timer while a bridge runs and bytes flow
        std::int64_t Mostrati = -1;    // the bytes the status line shows (UI thread)
        std::atomic<bool> Fermo{false}; // the timer stopped for lack of traffic: the next chunk restarts it
        // A character's first bytes at the end of a chunk, each way: the capture's text shows it whole
        // with the chunk that completes it.
        QByteArray RestoDaA;
        QByteArray RestoDaB;
    };

    explicit Sessione(FONDA::FSettings& settings, QObject* parent = nullptr);
    ~Sessione() override;

    int Id() const { return id_; }
    const std::optional<QString>& Nome() const { return nome_; }
    FONDA::FSettings& Settings() const { return settings_; }

    ITrasporto* TrasportoA() const { return trasportoA_.get(); }
    const std::optional<Connessione>& ConnessioneA() const { return connessioneA_; }
    ITrasporto* TrasportoB() const { return trasportoB_.get(); }
    const std::optional<Connessione>& ConnessioneB() const { return connessioneB_; }
    bool Connessa() const { return trasportoA_ != nullptr; }
    // The last connection was lost (the peer closed, the device went away: not closed on request), and
    // no other has been opened since.
    bool Persa() const { return perso_.has_value(); }

    FONDA::RENDER::FTerminale& Terminale() const { return *modello_; }
    const std::shared_ptr<FONDA::RENDER::FTerminale>& Modello() const { return modello_; }
    // A bridge's right column, while two columns show it; else null.
    std::shared_ptr<FONDA::RENDER::FTerminale> ModelloB();
    // Shows the bridge in two columns, the left one (the session's model) cleared, or (null) in the
    // session's model alone. What is still queued for the former columns is dropped.
    void ImpostaModelloB(std::shared_ptr<FONDA::RENDER::FTerminale> modello);

    bool Staccata() const { return staccata_; }
    void ImpostaStaccata(bool staccata) { staccata_ = staccata; }
    int ColonneVista() const { return colonneVista_; }
    int RigheVista() const { return righeVista_; }
    // The grid the view gives the model; the open connection is told.
    void Ridimensiona(int colonne, int righe);
    bool Esadecimale() const { return esadecimale_.load(); }
    void ImpostaEsadecimale(bool esadecimale);
    // Incremented each time a macro starts; gives the new number.
    int NuovaCorsaMacro() { return ++corsaMacro_; }
    int CorsaMacro() const { return corsaMacro_; }
    UscitaMcp& Uscita() const { return *uscita_; }
    std::shared_ptr<UscitaMcp> UscitaCondivisa() const { return uscita_; }
    ContatoriPonte& Ponte() { return ponte_; }

    // --- Connection lifecycle ---
    // An attempt runs on a thread of its own ("NIVARA apertura"), so that a far end that does not answer
    // holds nothing of the UI thread; while it runs the status line counts its seconds.
    // None on success, else the error text (also shown as a red notice). Waits for the attempt to end.
    std::optional<QString> Connetti(const QString& nome);
    // Every connection starts on the main screen with the terminal's modes reset (FTerminale::ReimpostaModi):
    // nothing a former host's program turned on reaches the next one. Waits for the attempt to end.
    std::optional<QString> Apri(const Connessione& record);
    // As Connetti and Apri, but they return at once; Concluso tells the end.
    void Avvia(const QString& nome);
    void Avvia(const Connessione& record);
    // How the user is asked to accept the ssh options of an assistant-written record before it connects
    // (Connessione::DaConfermare): shown the options, the asker calls esito once with the answer. Avvia asks
    // through it and, once accepted, the record is the user's own (Connessione::Accetta); without an asker,
    // and on the paths that wait (Connetti, Apri, the bridges), such a record is refused.
    using Conferma = std::function<void(const Connessione& record, const QStringList& opzioni,
                                        std::function<void(bool)> esito)>;
    void ImpostaConferma(Conferma conferma) { conferma_ = std::move(conferma); }
    // Why record cannot connect without the user's answer, or none.
    static std::optional<QString> DaAccettare(const Connessione& record);
    // An attempt has started and not ended yet, or a lost connection is waiting to be opened again.
    bool InCorso() const { return tentativo_ != nullptr || InRiconnessione(); }
    // Ends the attempt in progress at once ("connessione annullata"); nothing of it stays behind. Also ends
    // the waiting for a lost connection to come back.
    void Annulla();
    // --- Reconnection of a lost connection whose record asks for it (SessioneRiconnessione.cpp) ---
    bool InRiconnessione() const;
    // Made on first use; tests shorten its second and give it a folder of stable names.
    Riconnessione& RiconnessioneAutomatica();
    // What it is doing, for the assistant's stato; empty when nothing.
    QString TestoRiconnessione() const;
    // Sends the bytes as they are: no Enter translation, no echo; shown in the hex view when it is on.
    // The error text, or none.
    std::optional<QString> InviaByte(const QByteArray& dati);
    // Also ends an attempt in progress.
    void Chiudi(const QString& motivo);
    // The session is being discarded: closed with "terminale chiuso", a waiting read of the assistant
    // answered. Nothing is done with it afterwards.
    void Termina();

    // --- Bridge between two saved connections (SessionePonte.cpp) ---
    // None on success, else the error text. Whatever A sends goes to B and back; nothing typed goes out.
    // Both sides open on the attempt's thread, as a connection's Apri; this waits for the attempt to end.
    std::optional<QString> ApriPonte(const QString& nomeA, const QString& nomeB);
    // As ApriPonte, but it returns at once: the status counts the seconds, Annulla ends it, Concluso tells the end.
    void AvviaPonte(const QString& nomeA, const QString& nomeB);
    // The bridge closed (lost or on request) and its columns are still shown: the tab is still the bridge's.
    bool PonteChiuso() const;
    // "A ⇄ B" of the last bridge opened.
    QString NomePonte() const { return ponteA_ + QStringLiteral(" \u21c4 ") + ponteB_; }
    // The closed bridge opened again between the same two connections; as AvviaPonte. The error text when
    // there is no closed bridge.
    std::optional<QString> RiapriPonte();
    // A column of the bridge changed size: the columns are laid out again for it.
    void RidimensionaPonte();
    // Both columns cleared, with what the bridge keeps to lay them out again.
    void PulisciColonne();
    // A chunk from one side, on that side's reading thread: shown level with a gap in the other column.
    void Traffico(const char* dati, int numero, bool daA);
    // A chunk as the assistant's capture keeps it, whatever the columns' width: in hex 16 bytes a row, in
    // text the characters as sent (UTF-8 whole, even across chunks; controls as their symbols), one line of
    // the data a row; every row begins with its direction. resto carries a character's first bytes.
    static QByteArray PerAssistente(QByteArrayView verso, const char* dati,
                                    int numero, bool esadecimale, bool conTempo, double millisecondi,
                                    const QTime& ora, QByteArray& resto);
    void StatoPonte();
    // A byte count for the status line: "9999 B", "9,8 kB", "9,5 MB" (the locale's decimal mark).
    static QString Byte(std::int64_t numero);

    // --- Data paths ---
    // Received bytes of side A, on the transport's thread.
    void DallaConnessione(const char* dati, int numero);
    // Keys, text, paste and reports for the connection (also macros, dictation, the assistant). Returns at
    // once; bytes the connection's queue cannot take are not sent, and the status line says so.
    void DallaTastiera(const QByteArray& dati);
    // The model's answers dropped so far on the open connection because its far end did not read them.
    std::int64_t RisposteScartate() const;
    // The bytes waiting to go out on the open connection.
    qsizetype InAttesa() const;
    // A copy of a received chunk in which every LF that does not follow a CR gets one; ultimoCr
    // carries whether the previous chunk ended with CR, and is left telling the same of this one.
    static QByteArray ConvertiLf(const char* dati, int numero, bool& ultimoCr);
    // The same with each conversion chosen: lf as above; cr, every CR not followed by LF gets one (given
    // with the CR, so a LF that follows it, in this chunk or the next, is then dropped).
    static QByteArray ConvertiFineRiga(const char* dati, int numero, bool lf, bool cr, bool& ultimoCr);
    // Text for the screen, through the model as if received.
    void Scrivi(const QString& testo);

    // --- Messages ---
    // The status line: "[id] name · " and the text.
    void Stato(const QString& testo);
    const QString& TestoStato() const { return stato_; }
    void Nota(const QString& testo);
    void Avviso(const QString& testo);
    // The connection's name (also that of a lost connection), else "Terminale N".
    QString TitoloAutomatico() const;
    void Rinomina(const QString& testo);
    // Clears the screen and the scrollback.
    void Pulisci();
    // The terminal's modes reset as at a new connection, and the screen cleared (the scrollback kept).
    void ReimpostaTerminale();
    // Spoken when the voice wants notices.
    void ParlaAvviso(const QString& testo);

    // --- Operations for the assistant: a text beginning with "ok" is a success (SessioneOperazioni.cpp) ---
    QString McpStato() const;
    QString McpConnetti(const QString& nome);
    // McpConnetti's answer once connected.
    QString McpConnessa() const;
    QString McpDisconnetti();
    QString McpInvia(const QString& testo, bool invio);
    QString McpInviaByte(const QByteArray& dati);
    // Opens a connection that is not saved (McpConnetti's answer).
    QString McpConnettiRecord(const Connessione& record);
    QString McpTasto(const QString& tasto);
    // The bytes of a key named as McpTasto takes it (modifiers in front: ctrl+, alt+, shift+, ctrl-, C-, ^C),
    // through the terminal's own encoder and modes; empty for a name that is no key.
    QByteArray BytePerTasto(const QString& tasto) const;
    // The names McpTasto takes, told to whoever gave an unknown one.
    static const QString NomiDeiTasti;
    // These two may run on any thread.
    QString McpLeggiUscita(int attesaMs, const QString& finoA);
    QString McpSchermo(int righeStorico) const;
    // The lines of scrollback and screen that match, one "N: text" each (N from 1, the oldest scrollback
    // line), at most massimo; errore is set (and the text says why) for an empty text or a bad expression.
    QString McpCerca(const QString& testo, bool regex, int massimo, bool& errore) const;
    // Saves scrollback and screen to a file inside the assistant's folder (CartelleLavoro), in the format
    // its name asks for (FTerminaleEsporta::DaNome): "ok: salvato <path> (<n> righe)" or the reason.
    QString McpSalvaStorico(const QString& file) const;
    // Scrollback and screen written to the file (replaced in one step): none, or why not in Italian.
    // formato is a FONDA::RENDER::FTerminaleEsporta::Formato; righe gets the lines written.
    std::optional<QString> SalvaStorico(const QString& percorso, int formato, int* righe = nullptr) const;

    // --- Serial line control of the open connection (SessioneSeriale.cpp) ---
    // The connection's serial transport, or null (not connected, not serial, a bridge).
    TrasportoSeriale* Seriale() const;
    // Each gives the error text, or none once done. DTR and RTS raised or lowered (none leaves the line).
    std::optional<QString> ImpostaLinee(std::optional<bool> dtr, std::optional<bool> rts);
    // BREAK for durataMs (1 to DurataBreakMassima), ended by a timer: the window is never held meanwhile.
    static constexpr int DurataBreakMassima = 10000;
    std::optional<QString> InviaBreak(int durataMs);
    bool BreakInCorso() const { return breakInCorso_; }
    // Speed, format and handshake of the open device changed without reconnecting (none keeps the value);
    // the session's copy of the record follows, the stored record stays as it is.
    std::optional<QString> ImpostaSeriale(std::optional<int> baud, std::optional<QString> formato,
                                          std::optional<QString> flusso);
    QString McpLineeSeriali(std::optional<bool> dtr, std::optional<bool> rts);
    QString McpInviaBreak(int durataMs);
    QString McpImpostaSeriale(std::optional<int> baud, std::optional<QString> formato, std::optional<QString> flusso);

    // --- Session log (SessioneRegistro.cpp) ---
    // Starts a log of the session in the log folder (CartelleLavoro::Registri), named after the connection
    // (else the session's title) and the time; one at a time, a running one is stopped first. The error
    // text when no file could be made. It runs until stopped, the session ends or a write fails.
    std::optional<QString> AvviaRegistro(RegistroSessione::Formato formato, bool orari);
    // The bytes the file holds, or none when no log ran.
    std::optional<std::int64_t> FermaRegistro();
    // The file of the running log, empty when none.
    QString FileRegistro() const;
    // The assistant's "registra": "ok: registro in <path>" or "ok: registro chiuso (<n> byte)".
    QString McpRegistra(bool attivo, const QString& formato, bool orari);
    // The arrival time of each line shown beside the text (the view's gutter); per session.
    bool OrariRighe() const { return orariRighe_; }
    void ImpostaOrariRighe(bool orari);
    // --- File transfer over the open connection (SessioneTrasferimento.cpp) ---
    // While a protocol transfer runs, what the connection receives goes to it, not to the terminal, and its
    // output goes out through the connection's send queue. One at a time; the error text when it cannot start.
    std::optional<QString> AvviaTrasferimento(const TrasferimentoFile::Richiesta& richiesta);
    // The transfer running, else the last one (finished), else null.
    std::shared_ptr<TrasferimentoFile> Trasferimento() const;
    bool TrasferimentoInCorso() const;
    // Cancels the running transfer (the protocol's cancel is sent, the child ended).
    void AnnullaTrasferimento();
    // Where a ZMODEM send the far end begins by itself is received: "trasferimento.cartella", else the
    // assistant's folder.
    QString CartellaRicezione() const;
    // For the assistant: the path checked against its folder, then as AvviaTrasferimento; the answer comes
    // when the transfer ends. McpFileInCorso: the progress of the running one.
    std::shared_ptr<RispostaAttesa> McpAvviaFile(bool invia, const QString& percorso, const QString& protocollo);
    QString McpFileInCorso() const;
    // For stato: "; trasferimento: invio zmodem di <name>, <bytes> byte finora" while one runs, else empty.
    QString StatoFile() const;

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
    void Cambiata();
    // The status line's text changed (TestoStato).
    void StatoCambiato(const QString& testo);
    // Connetti found the saved connection it opens.
    void Scelta(const QString& nome);
    // A connection was opened (not a bridge).
    void Aperta();
    // An attempt of Avvia ended: none when it connected, else the error text.
    void Concluso(const std::optional<QString>& errore);
    // A bridge was opened: it wants its two columns (ImpostaModelloB).
    void PonteAperto(const QString& titoloA, const QString& titoloB);
    // The bridge's right column was let go (ImpostaModelloB(nullptr)).
    void ColonnaBTolta();
    // A log started or stopped (FileRegistro).
    void RegistroCambiato();
    // A line of the serial device was set, a BREAK began or ended, or its speed or format changed.
    void LineeCambiate();
    // A file transfer started (also one the far end began) and ended, with its answer.
    void TrasferimentoIniziato();
    void TrasferimentoFinito(const QString& esito);

private:
    // What a transport's callbacks reach: closed (Destinataria null) before the transport is, so a
    // late callback finds nothing, and a loss is matched to the attempt that reported it.
    struct Cancello {
        std::mutex Blocco;
        Sessione* Destinataria = nullptr;
        std::uint64_t Tentativo = 0;
        // A bridge's side A while B is still opening: what A sent meanwhile, for B once it is open.
        std::optional<QByteArray> PerB;
        // What a single connection sent before its attempt ended on the session's thread: shown after the
        // note that it is connected, as it came after the connection was made. Bounded; beyond it the
        // bytes go straight on.
        std::optional<QByteArray> Prima = QByteArray();
        // The connection's writes (never a bridge's): made with the transport, gone before it. Used on the
        // session's thread, and by the receive path through risponde_.
        std::unique_ptr<CodaInvio> Coda;
        // The far end is gone (Chiuso came; its handling on the session's thread may still wait): a send now
        // fails at once with Motivo, written before the flag.
        std::atomic<bool> Finita{false};
        QString Motivo;
        // A failed send was logged: once per connection.
        std::atomic<bool> Detto{false};
    };
    enum class Esito { Mandato, NonConnessa, Ponte, NonRiuscito, Piena };
    struct Tentativo {
        Connessione Record;
        std::unique_ptr<ITrasporto> Trasporto;
        std::shared_ptr<Cancello> Varco;
        QElapsedTimer Cronometro;
        bool Avvisa = false; // started by Avvia: the start and the end are told with Cambiata and Concluso
        bool Riconnette = false; // started by the reconnection, which hears how it ended
        // A bridge's side B, opened after A on the same thread; A is Record, Trasporto and Varco.
        std::optional<Connessione> RecordB;
        std::unique_ptr<ITrasporto> TrasportoB;
        std::shared_ptr<Cancello> VarcoB;
        std::optional<bool> EsadecimalePrima;
        // A side of the bridge lost while the attempt ran: told once the bridge is the session's.
        std::optional<QString> PersoPonte;
        // Written by the attempt's thread, read once it is joined.
        bool Aperto = false;
        bool ApertoB = false;
        std::optional<QString> Eccezione;
        std::thread Filo;
    };

    // The saved connection of that name, once the former attempt or connection is ended and Scelta told;
    // none, with the notice shown and errore set, when there is no such connection.
    std::optional<Connessione> Scegli(const QString& nome, QString& errore);
    // Starts an attempt; the error text when it could not even start.
    std::optional<QString> Inizia(const Connessione& record, bool avvisa);
    std::optional<QString> IniziaPonte(const QString& nomeA, const QString& nomeB, bool avvisa);
    // The attempt's thread, then the seconds counted in the status line.
    void Lancia(Tentativo& tentativo);
    void Conta(bool avvisa);
    std::optional<QString> ConcludiPonte(Tentativo& tentativo);
    // A bridge's attempt that did not become the session's: what came meanwhile shown, both sides closed.
    void ScartaPonte(Tentativo& tentativo);
    // The attempt's thread is over (or is waited for): the connection is taken or the failure told.
    std::optional<QString> Concludi();
    void Finito(std::uint64_t tentativo);
    // The attempt ended and its thread gone, with no word of it.
    void Smonta();
    // A transport that did not become the session's: closed, its answers and its gate shut, then released.
    void Scarta(std::unique_ptr<ITrasporto>& trasporto, const std::shared_ptr<Cancello>& cancello);
    // The gate's send queue for the transport, with its failure logged once.
    void Accoda(ITrasporto& trasporto, Cancello& cancello);
    // The gate's send queue stopped, before its transport closes; ended, once it is closed, with what it
    // dropped told in the log.
    static void FermaCoda(const std::shared_ptr<Cancello>& cancello);
    static void InvioFallito(Cancello& cancello, int id, const QString& motivo);
    void TogliCoda(const std::shared_ptr<Cancello>& cancello);
    void SecondiTentativo();

    void Collega(ITrasporto& trasporto, const std::shared_ptr<Cancello>& cancello);
    // The bytes held back while the attempt ended, shown now that the connection is told; later bytes go
    // straight on.
    void MostraTrattenuti(Cancello& cancello);
    static constexpr qsizetype TrattenutiMassimi = 1 << 20;
    static void ChiudiCancello(const std::shared_ptr<Cancello>& cancello);
    void Perso(std::uint64_t tentativo, const QString& motivo);
    // After a loss of record: the waiting starts when the record asks for it.
    void DopoPerdita(const Connessione& record);
    // One attempt of the reconnection; and how an attempt that ended concerns it.
    void Riprova(const Connessione& record);
    void EsitoRiconnessione(const Tentativo& tentativo, bool riuscito);
    void FermaRiconnessione();
    void CollegaPonte(ITrasporto& trasporto, ITrasporto* altro, bool daA, const std::shared_ptr<Cancello>& cancello);
    void PersoPonte(std::uint64_t tentativo, const QString& motivo);
    void ChiudiTrasporti();
    static void ChiudiInsieme(ITrasporto* a, ITrasporto* b);
    void Rispondi(CodaInvio* coda);
    void Risposta(const QByteArray& dati);
    Esito Manda(const QByteArray& dati);
    // As Manda, with the bytes as they are: no Enter translation, no echo; shown in the hex view when on.
    Esito MandaGrezzi(const QByteArray& dati);
    // The bytes handed to side A's send queue, whole or not at all.
    Esito Accodati(const QByteArray& dati);
    QString Fallito(Esito esito) const;
    void Dump(const QByteArray& dati, bool ricevuti);
    void FermaTimerPonte();
    // Sends a bridge's B what A said while B opened; ends by the bridge's close at the latest.
    std::thread svuotaPonte_;
    // The display, made on first use; taken under ponte_.Blocco.
    std::shared_ptr<SchermoPonte> SchermoDelPonte();

    // The file transfer (SessioneTrasferimento.cpp). Devia, on the reading thread while deviato_ is set:
    // how many of the chunk's first bytes are still the terminal's (none while a transfer takes them).
    // Zmodem: a ZMODEM send found at the chunk's byte inizio; the transfer is started on the session's
    // thread and gets everything from there on.
    int Devia(const char* dati, int numero);
    int Zmodem(const char* dati, int numero);
    void AvviaZmodem();
    void FineTrasferimento();
    // Ends the running transfer and waits for it; avvisa: its end is told as any other.
    void FermaTrasferimento(bool avvisa);

    // --- Members ---
    const int id_;
    FONDA::FSettings& settings_;
    std::optional<QString> nome_;
    QString stato_;

    std::unique_ptr<ITrasporto> trasportoA_;
    std::optional<Connessione> connessioneA_;
    std::unique_ptr<ITrasporto> trasportoB_;
    std::optional<Connessione> connessioneB_;
    QString ponteA_; // the names of the last bridge opened
    QString ponteB_;
    std::shared_ptr<Cancello> cancelloA_;
    std::shared_ptr<Cancello> cancelloB_;
    std::uint64_t tentativi_ = 0;
    std::unique_ptr<Tentativo> tentativo_;
    Conferma conferma_;
    QTimer* secondi_ = nullptr;
    std::atomic<bool> connessa_{false};
    struct Perdita {
        QString Nome;
        QString Motivo;
    };
    std::optional<Perdita> perso_;
    std::unique_ptr<Riconnessione> riconnessione_;
    bool riprova_ = false; // an attempt of the reconnection is being started

    std::shared_ptr<FONDA::RENDER::FTerminale> modello_;
    int risposte_ = 0;
    // Where the model's answers go: the send queue of side A of a connection (never a bridge), from before
    // its Apri until it is closed. Any thread that feeds the model may answer; the lock keeps the queue alive
    // meanwhile, and taking an answer never waits for the far end.
    std::mutex bloccoRisposte_;
    CodaInvio* risponde_ = nullptr;
    // The bytes waiting when the last send was refused, for the text that tells it.
    qsizetype rifiutati_ = 0;
    // Why the last send failed.
    QString motivoInvio_;
    // Set under ponte_.Blocco (and the display's lock): the reading threads of a bridge look at it there.
    std::shared_ptr<FONDA::RENDER::FTerminale> modelloB_;

    bool staccata_ = false;
    int colonneVista_ = 80;
    int righeVista_ = 24;
    std::atomic<bool> esadecimale_{false};
    // LF to CR LF and CR to CR LF for the open connection, and whether the last byte it saw was CR; all
    // are set before the transport's thread starts and then used only there.
    std::atomic<bool> convertiLf_{false};
    std::atomic<bool> convertiCr_{false};
    bool ultimoCr_ = false;
    bool ultimoCrUscita_ = false; // the same, for the assistant's capture
    int corsaMacro_ = 0;
    bool breakInCorso_ = false;

    // The running transfer and what came before it started, under bloccoFile_; deviato_ tells the reading
    // thread to look (one load on the common path). primaZmodem_: the reading thread's last two bytes.
    mutable std::mutex bloccoFile_;
    std::shared_ptr<TrasferimentoFile> file_;
    std::shared_ptr<TrasferimentoFile> ultimoFile_;
    std::optional<QByteArray> primaDelFile_;
    std::atomic<bool> deviato_{false};
    char primaZmodem_[2] = {0, 0};
    std::shared_ptr<RispostaAttesa> rispostaFile_;
    std::shared_ptr<UscitaMcp> uscita_;
    std::unique_ptr<IParlatore> parlatore_;
    std::unique_ptr<LettoreRighe> lettore_;
    ContatoriPonte ponte_;
    // The session log: the record's choice at the start of a connection; the chunks each way; a write
    // error from the writer's thread.
    void RegistroAutomatico(const Connessione& record);
    std::optional<QString> AvviaRegistro(const QString& nome, RegistroSessione::Formato formato, bool orari);
    void RegistroFallito();
    void Registra(const char* dati, qsizetype numero, bool inviati);
    void RegistroGuasto(const QString& percorso, const QString& motivo);
    // Taken by the reading thread for every chunk: the lock only while a log runs.
    std::atomic<bool> registrando_{false};
    mutable std::mutex bloccoRegistro_;
    std::shared_ptr<RegistroSessione> registro_;
    bool registroAutomatico_ = false;
    bool orariRighe_ = false;

    // Set under ponte_.Blocco and kept until the session goes (the last member: its thread ends first).
    std::shared_ptr<SchermoPonte> schermoPonte_;
};

} // namespace Nivara
