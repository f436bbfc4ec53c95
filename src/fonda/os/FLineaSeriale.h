#pragma once

#include "fonda/os/FSveglia.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace FONDA {

enum class FSerialHandshake { None, XOnXOff, RequestToSend, RequestToSendXOnXOff };

class FBloccoUucp;

// The modem lines of an open device and its BREAK: the calls the serial port makes for them, behind an
// interface so that a stand-in can take the device's place (a pseudo-terminal has no modem lines).
class FComandiModem {
public:
    // The lines, as bits of the value Linee gives.
    enum Linea : unsigned { Dtr = 1, Rts = 2, Cts = 4, Dsr = 8, Dcd = 16, Ri = 32 };
    virtual ~FComandiModem() = default;
    // The lines now, or -1 with errno set when the device tells none.
    virtual int Linee() = 0;
    // The output lines given (Dtr, Rts) raised (alto) or lowered; false with errno set.
    virtual bool Imposta(unsigned linee, bool alto) = 0;
    // BREAK on the line (acceso) or off again; false with errno set.
    virtual bool Break(bool acceso) = 0;
};

// The device is held by someone else: by the process Occupante (its UUCP lock), or by an opening the
// system keeps exclusive (Occupante 0, unknown). what() is "la porta «name» e' gia' in uso", followed by
// " dal processo P" when the process is known.
class FPortaOccupata : public std::runtime_error {
public:
    FPortaOccupata(const QString& nome, std::int64_t occupante);
    std::int64_t Occupante() const { return occupante_; }
    // The sentence without the holder.
    static QString InUso(const QString& nome);

private:
    std::int64_t occupante_;
};

// One serial device open in raw mode, with the wake-up of whoever waits on it or writes to it. Shared by
// the reading thread and the writers; the device closes with the last holder.
class FLineaSeriale {
public:
    // Opens name with the speed (any positive value: speeds outside the system's list are set on their own)
    // and the frame given; parita and stop take the full names (None, Even, Odd, Mark, Space; One,
    // OnePointFive, Two; any case). One and a half stop bits exist with 5 data bits only, where the line
    // sends them for the "two stop bits" setting; with more data bits they are refused. Bad values are refused before the device is touched. Throws std::exception whose what() is the
    // reason in Italian (UTF-8); FPortaOccupata when the device is taken.
    // The device is held exclusively while open: no other opening of it succeeds (root's excepted), and its
    // UUCP lock is taken in the first writable folder of cartelleBlocchi (the system's when none are given).
    static std::shared_ptr<FLineaSeriale> Apri(const QString& nome, int baud, const QString& parita, int bitDati,
                                               const QString& stop, FSerialHandshake flusso,
                                               const std::optional<QStringList>& cartelleBlocchi = std::nullopt);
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

    // The device's own modem lines and BREAK.
    FComandiModem& Modem() const { return *modem_; }
    // The speed and frame changed on the open device, values as Apri takes them; throws as Apri does,
    // with the device left as it was when a value is refused.
    void Riconfigura(int baud, const QString& parita, int bitDati, const QString& stop, FSerialHandshake flusso);

private:
    FLineaSeriale() = default;

    int fd_ = -1;
    QString nome_;
    FSveglia sveglia_;
    std::unique_ptr<FComandiModem> modem_;
    std::unique_ptr<FBloccoUucp> blocco_; // let go after the device is closed
};

} // namespace FONDA
