#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace FONDA {

// One child program under a new pseudo-terminal, in a session of its own: the
// "FPty lettura" thread hands everything it writes to Dati, the "FPty attesa"
// thread waits for its end and then reports Finito once. An FPty runs one child once.
//
// The threads work on a state shared with them, so the object may also be released
// from within its own callbacks (the thread then ends by itself right after).
class FPty {
public:
    using Dati = std::function<void(FPty& pty, const char* dati, int numero)>;
    using Finito = std::function<void(FPty& pty)>;

    static constexpr int Grazia = 2000; // ms the reading loop may drain after the child's end

    // Columns and rows below 2 become 1.
    FPty(const QString& programma, const QStringList& argomenti, const QString& cartella, int colonne, int righe);
    // Ferma(); when the child was started, waits up to Grazia + 3000 ms for the end; Chiudi().
    ~FPty();
    FPty(const FPty&) = delete;
    FPty& operator=(const FPty&) = delete;

    // Set before Avvia.
    void SetDati(Dati dati);
    void SetFinito(Finito finito);
    // Extra variables of the child's environment: a value sets it, none removes it.
    void SetVariabile(const QString& nome, const std::optional<QString>& valore);
    // TERM of the child ("xterm-256color" by default; empty leaves TERM as it is).
    void SetTipoTerminale(const QString& tipo);
    QString TipoTerminale() const;

    // Starts the child once; a second call returns the first outcome. On failure
    // Motivo holds the reason and Finito has already run on this thread.
    bool Avvia();
    // All count bytes to the child's input; false when not running, count <= 0 or on failure.
    bool Scrivi(const char* dati, int numero);
    // Applied at once while the child runs; values below 2 become 1.
    void Ridimensiona(int colonne, int righe);
    // Kills the child and every process descended from it.
    void Ferma();
    // Closes the pseudo-terminal: reads end, writes and resizes do nothing. Idempotent.
    void Chiudi();

    QString Motivo() const;
    // Exit status 0-255, 128 + signal, or -1 (killed by Ferma, never started, wait failed).
    int CodiceUscita() const;
    int Pid() const;
    int Colonne() const;
    int Righe() const;
    bool Avviato() const;
    bool Concluso() const;
    // Waits for the end report; true when it happened within the time.
    bool AttendiFine(int millisecondi) const;

private:
    struct Stato;
    std::shared_ptr<Stato> s_;
};

} // namespace FONDA
