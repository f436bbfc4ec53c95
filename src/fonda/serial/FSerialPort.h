#pragma once

#include "fonda/os/FLineaSeriale.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace FONDA {

// One open serial device in raw mode: the thread "FSerialPort " + name reads it and
// hands every chunk to RicevutiByte; an unplugged adapter (hang-up, read failure, or
// the device node gone, checked every second) is reported once to PortaPersa.
// Any positive speed is accepted; speeds outside the termios list are set on their own.
//
// Every opening has its own reception record and generation, so a reading thread of an
// old opening never reports about a newer one. The thread works on a state shared with
// it: the port may be closed or released from within its own callbacks.
class FSerialPort {
public:
    using RicevutiByte = std::function<void(const char* dati, int numero)>;
    using PortaPersa = std::function<void(const QString& motivo)>;
    using PerByte = std::function<void(unsigned char byte)>;
    using PerRiga = std::function<void(const QString& riga)>;

    struct Ricezione; // one opening: device, generation

    // The UUCP locks go in the first writable folder of cartelleBlocchi, the system's when none are given.
    explicit FSerialPort(std::optional<QStringList> cartelleBlocchi = std::nullopt);
    ~FSerialPort(); // close()
    FSerialPort(const FSerialPort&) = delete;
    FSerialPort& operator=(const FSerialPort&) = delete;

    // parity: None, Odd, Even, Mark, Space (any case) or N, E, O, M, S; stop bits: One, OnePointFive, Two (any
    // case) or 1, 1.5, 2.
    // False with LastError set when the device cannot be opened or configured, or is held by another
    // opening (FPortaOccupata's text).
    bool open(const QString& name, int baud, const QString& parity, int dataBits, const QString& stopBits,
              FSerialHandshake handshake);
    // Never calls PortaPersa; always true.
    bool close();
    // Writes all count bytes; false when not open or on failure. Callers on several threads
    // are served one at a time, so the bytes of two calls never interleave.
    bool send(const char* dati, int numero);

    // --- Line control of the open device; the error text (Italian) when the device refuses or is not open ---
    // The modem lines now, as FComandiModem::Linea bits, or -1 with the reason in errore.
    int Linee(QString* errore = nullptr) const;
    // The output lines given (FComandiModem::Dtr, Rts) raised or lowered.
    std::optional<QString> ImpostaLinee(unsigned linee, bool alto);
    // BREAK on the line, or off again.
    std::optional<QString> Break(bool acceso);
    // Speed, frame and handshake changed while open (values as open takes them), without closing.
    std::optional<QString> Riconfigura(int baud, const QString& parity, int dataBits, const QString& stopBits,
                                       FSerialHandshake handshake);
    // The modem lines and BREAK of every later opening (of any port) go to what fabbrica makes instead of the
    // device; an empty function brings the device back. For tests: a pseudo-terminal has no modem lines.
    static void SostituisciModem(std::function<std::shared_ptr<FComandiModem>()> fabbrica);

    // True when name is not empty and names an existing file.
    static bool Esiste(const QString& name);
    // True when the port is open and record belongs to the current opening.
    bool Attiva(const Ricezione& record) const;

    void SetRicevutiByte(RicevutiByte callback);
    void SetPortaPersa(PortaPersa callback);
    // Line features: completed lines end with CR; bytes below 32 other than CR are dropped.
    void SetPerByte(PerByte callback);
    void SetPerRiga(PerRiga callback);
    void SetModoCoda(bool attivo);
    // The oldest completed line of queue mode, if any.
    std::optional<QString> PrendiRiga();

    QString PortName() const;
    QString Parity() const;
    QString StopBits() const;
    int Baud() const;
    int DataBits() const;
    FSerialHandshake Handshake() const;
    QString LastError() const;
    bool IsOpen() const;
    bool Lost() const;

    static QString HandshakeName(FSerialHandshake handshake);

private:
    struct Stato;
    std::shared_ptr<Stato> s_;
};

} // namespace FONDA
