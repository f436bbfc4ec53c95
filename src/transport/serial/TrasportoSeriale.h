#pragma once

#include "fonda/serial/FSerialPort.h"
#include "transport/contract/ITrasporto.h"

#include <QString>

#include <memory>

namespace Nivara {

// A serial device as a transport: raw bytes both ways, no handshake. Ricevuti runs
// on the port's reading thread; an unplugged device gives one Chiuso with the reason.
class TrasportoSeriale : public ITrasporto {
public:
    // formato as "8N1"; it is read (and refused with a message) by Apri.
    TrasportoSeriale(const QString& porta, int velocita, const QString& formato);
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
    QString errore_;
    RicevutiFn ricevuti_;
    ChiusoFn chiuso_;
};

} // namespace Nivara
