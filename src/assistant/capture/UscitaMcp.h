#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Nivara {

// A session's record of what arrived from its connection since the assistant last read it.
//
// Threads: Aggiungi runs on the transport's reading thread, Leggi on a pipe-client thread, Svuota on the
// UI thread. Every operation holds the capture's lock; Leggi releases it while it waits.
//
// A read waits at most its own limit, but never past the end of its session (Chiudi) or of the program
// (ChiudiTutte): a pipe thread still waiting would hold up the window that is closing.
class UscitaMcp {
public:
    // At most this many characters are kept; older ones are dropped without notice.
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

    // The text without terminal escape sequences, CR LF and lone CR made LF.
    static QString Pulito(const QString& testo);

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
    // Decoded, the last Massimo characters only.
    static QString Testo(const QByteArray& byte);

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
};

} // namespace Nivara
