#pragma once

#include "fonda/os/FSveglia.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace FONDA {

// The controlling side of a new pseudo-terminal (non-blocking, close-on-exec), shared by the reading thread
// and the writers; it closes with the last holder, so none of them meets its number reused for another file.
class FPseudoTerminale {
public:
    // A new one; nothing with *motivo set ("posix_openpt: errno 24") when the system has none to give.
    static std::shared_ptr<FPseudoTerminale> Apri(QString* motivo);
    ~FPseudoTerminale();
    FPseudoTerminale(const FPseudoTerminale&) = delete;
    FPseudoTerminale& operator=(const FPseudoTerminale&) = delete;

    // The path of the other side, which the child opens as its terminal.
    const QByteArray& Schiavo() const { return schiavo_; }
    // The size the child's terminal reports.
    void Finestra(int colonne, int righe) const;

    // Starts eseguibile (looked for in PATH when it has no "/") with argv and exactly the environment
    // given ("name=value"), in cartella when not empty, as the leader of a new session whose controlling
    // terminal is this one, with its standard streams on it and job-control signals back to their defaults.
    // 0 and *pid set, or the error number.
    int Genera(const QByteArray& eseguibile, std::vector<QByteArray> argv, std::vector<QByteArray> ambiente,
               const QByteArray& cartella, std::int64_t* pid) const;

    // Waits for output of the child (or its end) until sveglia rings.
    FSveglia::Esito Attendi(const FSveglia& sveglia) const;
    // What is there, up to numero bytes: the count, or 0 / -1 with errno set (EAGAIN, EINTR: try again;
    // EIO: every slave is closed).
    int Leggi(char* dati, int numero) const;
    // All numero bytes to the child's input, waiting for room until sveglia rings.
    FSveglia::Scrittura ScriviTutto(const FSveglia& sveglia, const char* dati, int numero) const;

private:
    explicit FPseudoTerminale(int fd) : fd_(fd) {}

    const int fd_;
    mutable int tenuto_ = -1; // a slave held open until Genera
    QByteArray schiavo_;
};

} // namespace FONDA
