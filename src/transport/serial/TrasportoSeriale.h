#pragma once

#include "fonda/serial/FSerialPort.h"
#include "transport/contract/ITrasporto.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace Nivara {

// A serial device as a transport: raw bytes both ways, no handshake. Ricevuti runs
// on the port's reading thread; an unplugged device gives one Chiuso with the reason.
// A device is open once at a time: a second Apri of it, from this program or while another program
// holds it, is refused with "la porta «porta» e' gia' in uso" and who holds it.
class TrasportoSeriale : public ITrasporto {
public:
    // formato as "8N1"; it is read (and refused with a message) by Apri. sessione (when above 0) is the
    // number of the session the transport serves, named to whoever finds the device taken; the UUCP
    // locks go in the first writable folder of cartelleBlocchi, the system's when none are given.
    TrasportoSeriale(const QString& porta, int velocita, const QString& formato, int sessione = 0,
                     std::optional<QStringList> cartelleBlocchi = std::nullopt);
    ~TrasportoSeriale() override; // Chiudi()

    QString Nome() const override; // porta + " " + velocita + " " + formato
    QString Errore() const override;
    bool Interattivo() const override { return false; }

    void SetRicevuti(RicevutiFn ricevuti) override;
    void SetChiuso(ChiusoFn chiuso) override;

    bool Apri() override;
    void Chiudi() override;
    // Bytes unchanged; false when not open or on failure, Errore unchanged.
    bool Invia(const char* dati, int numero) override;

private:
    std::unique_ptr<FONDA::FSerialPort> porta_;
    QString nomePorta_;
    int velocita_;
    QString formato_;
    int sessione_;
    QString dispositivo_; // the device held, links resolved, while open
    QString errore_;
    RicevutiFn ricevuti_;
    ChiusoFn chiuso_;
};

} // namespace Nivara
