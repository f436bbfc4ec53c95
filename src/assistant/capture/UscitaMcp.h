#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace Nivara {

// A session's record of what arrived from its connection, read by each client of the assistant from where
// that client last stopped: two clients waiting for the same prompt both see it.
//
// Threads: Aggiungi runs on the transport's reading thread, Leggi on a pipe-client thread, Svuota on the
// UI thread. Every operation holds the capture's lock; Leggi releases it while it waits.
//
// A read waits at most its own limit, but never past the end of its session (Chiudi) or of the program
// (ChiudiTutte): a pipe thread still waiting would hold up the window that is closing.
class UscitaMcp {
public:
    // At most this many characters are kept; older ones are dropped (a read tells how many it missed).
    static constexpr qsizetype Massimo = 1024 * 1024;
    // After the first chunk of a read without a target, how long to wait for the next one.
    static constexpr int AttesaSeguito = 150;

    UscitaMcp();
    ~UscitaMcp();
    UscitaMcp(const UscitaMcp&) = delete;
    UscitaMcp& operator=(const UscitaMcp&) = delete;

    // Appends received bytes: UTF-8, a character split between two calls decodes whole, invalid bytes
    // become U+FFFD. Wakes every reader.
    void Aggiungi(const char* dati, qsizetype quanti);
    void Aggiungi(const QByteArray& dati) { Aggiungi(dati.constData(), dati.size()); }
    void Svuota();

    // The session is closing: every waiting read returns now with what was captured, and later reads do
    // not wait. For good: a closed capture stays closed.
    void Chiudi();
    bool Chiusa() const;
    // The program is ending: Chiudi on every capture that exists.
    static void ChiudiTutte();

    // Waits up to attesaMs for something to arrive (finoA empty) or for finoA to appear in the cleaned
    // text, then returns everything captured, cleaned, and empties the capture. Without a target, once
    // something has arrived it waits up to AttesaSeguito ms more for the next chunk, so that an answer in
    // pieces comes back together. A read that times out, or whose capture is closed meanwhile, returns
    // whatever arrived, possibly nothing.
    QString Leggi(int attesaMs, const QString& finoA);

    // Leggi, with an empty result told in words: "(niente di nuovo in " + attesaMs + " ms)" while the
    // session is connected, else "(sessione " + sessione + " non connessa)".
    QString LeggiPerAssistente(int attesaMs, const QString& finoA, int sessione, const std::function<bool()>& connessa);
    static QString NienteDiNuovo(int attesaMs, bool connessa, int sessione);

    // What a client asks of a read.
    struct Lettura {
        int AttesaMs = 2000;
        QString FinoA;          // empty: anything new
        bool Regex = false;     // FinoA is a regular expression (lines: ^ and $ match at line ends)
        bool DopoInvio = false; // only what came after the client's last SegnaInvio counts for FinoA
        std::uint64_t Cliente = 0;
    };
    // What the read found.
    struct Letto {
        QString Testo;           // cleaned, from the client's position to what came last
        qsizetype Persi = 0;     // characters dropped from the capture before the client read them
        bool Trovato = false;    // FinoA came (always true without FinoA)
        qsizetype Inizio = -1;   // where the match begins in Testo, and ends
        qsizetype Fine = -1;
        QStringList Gruppi;      // the match's captured groups
        bool NonConnessa = false; // no connection when the read began: it did not wait
        bool Chiusa = false;     // the connection closed during the wait
        QString Motivo;          // why it closed, when known
        bool Schermo = false;    // mostly cursor movement: a full-screen program
        bool RegexErrata = false;
    };
    Letto Leggi(const Lettura& lettura);
    // The client's answer: the text, a header of what was lost or cut off beyond massimo characters (the
    // newest kept), and the end of a wait told in words. Errors: a closed or absent connection, a bad regex.
    static QString PerAssistente(const Letto& letto, const Lettura& lettura, int sessione, qsizetype massimo,
                                 bool& errore);
    // Keeps the newest massimo characters, with the header telling how many went before them.
    static QString Limita(const QString& testo, qsizetype massimo);
    // Everything still kept, cleaned, from its oldest character: at most massimo of them, the oldest, with a
    // line telling how many follow. No client's read position moves.
    QString DaInizio(qsizetype massimo) const;

    // The client sends now: what is captured so far does not count for its next DopoInvio read.
    void SegnaInvio(std::uint64_t cliente);
    // The connection's state, for reads that would wait on a closed one. A capture never told counts as
    // connected. A bridge is told as such (ponte).
    void Collegata(bool ponte = false);
    void Scollegata(const QString& motivo);
    bool Ponte() const;

    // The text without terminal control: every escape sequence with its payload, NUL, BEL; backspace
    // applied, a line redrawn after a lone CR kept in its last state, CR LF made LF.
    static QString Pulito(const QString& testo);
    // The same, also telling how many characters at the end are a sequence not yet complete (left for the
    // next read) and whether the text was mostly cursor movement.
    // With tabulazione above 0, a tab moves to the next stop of that many columns, as on a screen, over what
    // the line holds there (blanks where it holds nothing); otherwise it stays a tab.
    static QString Pulito(const QString& testo, qsizetype* incompleti, bool* schermo, int tabulazione = 0);

private:
    // Bytes kept: enough for Massimo characters, each of which comes from at most three bytes, after
    // the three that a cut through a character may cost.
    static constexpr qsizetype MassimoByte = 3 * Massimo + 3;

    // Under blocco_.
    void Scrivi(const char* dati, qsizetype quanti);
    void Cresci(qsizetype almeno);
    // The bytes kept up to the last whole character; a character still missing bytes stays behind.
    qsizetype Interi() const;
    QByteArray Completi() const;
    // Drops the bytes Completi gave.
    void Togli(qsizetype quanti);
    // Where a client stands; made at the oldest byte kept on its first read.
    struct Posizione {
        std::uint64_t Byte = 0;      // absolute offset of the next byte to read
        std::uint64_t Caratteri = 0; // characters before it
        std::uint64_t Invio = 0;     // absolute offset at its last SegnaInvio
    };
    Posizione& Di(std::uint64_t cliente);
    // The kept bytes from the absolute offset da to the last whole character.
    QByteArray Da(std::uint64_t da) const;
    // Decoded, the last Massimo characters only; tagliati, when given, tells how many went.
    static QString Testo(const QByteArray& byte, qsizetype* tagliati = nullptr);

    mutable std::mutex blocco_;
    std::condition_variable_any arrivato_; // also woken by the cancellation of the waiting call
    // The bytes kept, as they came: lunghezza_ bytes from testa_ in a ring of capacita_ that wraps around
    // and is never moved, so a chunk costs one copy and nothing more; they are decoded only when read.
    // It starts small and grows, while the bytes fit, up to MassimoByte; it is kept when the text is
    // read, so that a flood read now and then allocates nothing either.
    std::unique_ptr<char[]> anello_;
    qsizetype capacita_ = 0;
    qsizetype testa_ = 0;
    qsizetype lunghezza_ = 0;
    std::uint64_t arrivi_ = 0; // chunks appended so far, so a waiter knows a new one came
    int inAttesa_ = 0;         // reads waiting now; with none, a chunk wakes nobody
    std::uint64_t svuotamenti_ = 0; // times emptied, so a read that looked at a copy knows it is still current
    bool chiusa_ = false;
    // Absolute offset of the first kept byte, and the characters dropped before it.
    std::uint64_t inizio_ = 0;
    std::uint64_t caratteriInizio_ = 0;
    std::map<std::uint64_t, Posizione> clienti_;
    bool collegata_ = true;
    bool ponte_ = false;
    std::uint64_t scollegamenti_ = 0;
    QString motivo_;
};

} // namespace Nivara
