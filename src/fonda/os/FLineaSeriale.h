#pragma once

#include "fonda/os/FSveglia.h"

#include <QString>

#include <memory>

namespace FONDA {

enum class FSerialHandshake { None, XOnXOff, RequestToSend, RequestToSendXOnXOff };

// One serial device open in raw mode, with the wake-up of whoever waits on it or writes to it. Shared by
// the reading thread and the writers; the device closes with the last holder.
class FLineaSeriale {
public:
    // Opens name with the speed (any positive value: speeds outside the system's list are set on their own)
    // and the frame given; parita and stop take the full names (None, Even, Odd, Mark, Space; One, Two; any
    // case). Bad values are refused before the device is touched. Throws std::exception whose what() is the
    // reason in Italian (UTF-8).
    static std::shared_ptr<FLineaSeriale> Apri(const QString& nome, int baud, const QString& parita, int bitDati,
                                               const QString& stop, FSerialHandshake flusso);
    ~FLineaSeriale();
    FLineaSeriale(const FLineaSeriale&) = delete;
    FLineaSeriale& operator=(const FLineaSeriale&) = delete;

    // Waits for bytes to read (or a hang-up or error to read) at most millisecondi (-1 for no limit);
    // Suonata once Sveglia has been called.
    FSveglia::Esito Attendi(int millisecondi) const;
    // What is there, up to numero bytes: the count, 0 when the device gives no more, -1 with errno set
    // (EAGAIN: nothing now).
    int Leggi(char* dati, int numero) const;
    // All numero bytes, waiting for room as often as needed.
    FSveglia::Scrittura ScriviTutto(const char* dati, int numero) const;
    // Ends every wait and write on it, now and later.
    void Sveglia();

private:
    FLineaSeriale() = default;

    int fd_ = -1;
    FSveglia sveglia_;
};

} // namespace FONDA
