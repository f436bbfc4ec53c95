#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace FONDA {
class FFileAccodato;
}

namespace Nivara {

// A session's log file: what was received (and, in hex, sent) written out as it comes, in one of three
// forms. The reading thread only copies each chunk into a bounded buffer; a thread of its own ("NIVARA
// registro") formats and writes it, so a slow disk never holds the connection nor the window. When the
// buffer is full the chunk is dropped and counted, and the file says how many bytes are missing. A write
// that fails ends the log (never the session): the guasto callback tells which and why, once, on the
// writer thread.
class RegistroSessione {
public:
    enum class Formato { Testo, Grezzo, Esadecimale };
    // Bytes waiting for the writer at most; more is dropped and counted.
    static constexpr qsizetype MassimoInAttesa = 16 * 1024 * 1024;
    // A text line longer than this without a line break is written in pieces.
    static constexpr qsizetype RigaMassima = 64 * 1024;

    // "testo", "grezzo", "esadecimale"; none for anything else ("no" included).
    static std::optional<Formato> FormatoDa(const QString& nome);
    static QString NomeFormato(Formato formato);
    // "NAME_yyyy-MM-dd_HH-mm-ss.log", the name made fit for a file name: no '/', '\' or control
    // character (each becomes '_'), no leading '.', at most 100 characters; empty becomes "sessione".
    static QString NomeFile(const QString& connessione, const QDateTime& inizio);

    using Guasto = std::function<void(const QString& percorso, const QString& motivo)>;
    // A new file in cartella (made when missing) named after the connection and inizio, with "-2", "-3" ...
    // before ".log" when the name is taken: an existing file is never opened. Null with errore set when
    // none could be made.
    static std::unique_ptr<RegistroSessione> Apri(const QString& cartella, const QString& connessione,
                                                  Formato formato, bool orari, const QDateTime& inizio,
                                                  Guasto guasto, QString& errore);
    ~RegistroSessione();
    RegistroSessione(const RegistroSessione&) = delete;
    RegistroSessione& operator=(const RegistroSessione&) = delete;

    // Any thread, returning at once.
    void Ricevuti(const char* dati, qsizetype numero) { Metti(dati, numero, false); }
    void Inviati(const char* dati, qsizetype numero) { Metti(dati, numero, true); }

    // Writes what is waiting (a text line not yet ended too), ends the writer and closes the file; the
    // bytes the file holds. Later calls give the same number.
    std::int64_t Chiudi();

    const QString& Percorso() const { return percorso_; }
    Formato FormatoScelto() const { return formato_; }
    bool Orari() const { return orari_; }
    // The log ended by a write error.
    bool Fallito() const { return guasto_.load(); }
    std::int64_t Persi() const { return persiTotale_.load(); }
    std::int64_t Scritti() const { return scritti_.load(); }

private:
    struct Pezzo {
        std::int64_t Ora; // ms since the epoch
        qsizetype Lunghezza;
        bool Inviato;
    };

    RegistroSessione(std::unique_ptr<FONDA::FFileAccodato> file, QString percorso, Formato formato, bool orari,
                     Guasto guasto);
    void Metti(const char* dati, qsizetype numero, bool inviato);
    void Scrittore();
    // Appends the formatted form of one chunk to uscita.
    void Forma(QByteArray& uscita, const char* dati, const Pezzo& pezzo);
    void RigaTesto(QByteArray& uscita);
    static bool Semplice(const char* da, const char* a);
    void Prefisso(QByteArray& uscita, std::int64_t ora);
    bool Scrivi(const QByteArray& uscita);

    std::unique_ptr<FONDA::FFileAccodato> file_;
    const QString percorso_;
    const Formato formato_;
    const bool orari_;
    Guasto avvisa_;

    std::mutex blocco_;
    std::condition_variable sveglia_;
    // The writer took what was waiting: a reader held back by a full buffer goes on.
    std::condition_variable spazio_;
    // Under blocco_: the chunks waiting, their bytes one after the other.
    QByteArray dati_;
    std::vector<Pezzo> pezzi_;
    std::int64_t persi_ = 0;
    bool fermare_ = false;
    bool dorme_ = false;

    // How long the writer gathers chunks after the first one woke it, so that a flood costs a wake-up and
    // a write per round rather than per chunk.
    static constexpr int RaccoltaMs = 10;
    // How long received bytes wait for room before they are dropped (a disk that has stalled, not a slow one).
    static constexpr int AttesaSpazioMs = 2000;
    // The writer's own: the text line being gathered and the time its first byte came.
    QByteArray riga_;
    std::int64_t oraRiga_ = 0;
    // The last time stamp written, and its text.
    std::int64_t oraPrefisso_ = 0;
    QByteArray prefisso_;

    std::atomic<bool> guasto_{false};
    std::atomic<std::int64_t> persiTotale_{0};
    std::atomic<std::int64_t> scritti_{0};
    bool chiuso_ = false;
    std::thread filo_;
};

} // namespace Nivara
