/*
 * Carries raw bytes over a serial port by forwarding to the one FSerialPort it owns. Construction
 * only stores the settings; Apri parses the format, connects the port's callbacks and opens it,
 * and Chiudi detaches the loss callback before closing. The stored callbacks are looked up when an
 * event arrives, on the port's thread, so they must be in place before Apri.
 */
#include "transport/serial/TrasportoSeriale.h"

#include "transport/serial/FormatoSeriale.h"

#include <exception>

namespace Nivara {

TrasportoSeriale::TrasportoSeriale(const QString& porta, int velocita, const QString& formato)
    : porta_(std::make_unique<FONDA::FSerialPort>()), nomePorta_(porta), velocita_(velocita), formato_(formato)
{
}

TrasportoSeriale::~TrasportoSeriale()
{
    Chiudi();
}

QString TrasportoSeriale::Nome() const
{
    return nomePorta_ + QLatin1Char(' ') + QString::number(velocita_) + QLatin1Char(' ') + formato_;
}

QString TrasportoSeriale::Errore() const
{
    return errore_;
}

void TrasportoSeriale::SetRicevuti(RicevutiFn ricevuti)
{
    ricevuti_ = std::move(ricevuti);
}

void TrasportoSeriale::SetChiuso(ChiusoFn chiuso)
{
    chiuso_ = std::move(chiuso);
}

bool TrasportoSeriale::Apri()
{
    try {
        // Parsed before the port is touched: a malformed format throws here and becomes errore_ in
        // the catch below.
        const FormatoSeriale::Formato formato = FormatoSeriale::Leggi(formato_);
        // Connected before open, because the reading thread may deliver as soon as the port is up.
        porta_->SetRicevutiByte([this](const char* dati, int numero) {
            if (ricevuti_)
                ricevuti_(dati, numero);
        });
        porta_->SetPortaPersa([this](const QString& motivo) {
            if (chiuso_)
                chiuso_(motivo);
        });
        if (porta_->open(nomePorta_, velocita_, formato.Parita, formato.Bit, formato.Stop,
                         FONDA::FSerialHandshake::None))
            return true;
        errore_ = porta_->LastError();
        return false;
    } catch (const std::exception& guasto) {
        errore_ = QString::fromUtf8(guasto.what());
        return false;
    }
}

void TrasportoSeriale::Chiudi()
{
    // First, so that closing is never reported as a loss. close() also collects the
    // reading thread of a port that was lost, so nothing of it stays behind.
    porta_->SetPortaPersa({});
    porta_->close();
}

bool TrasportoSeriale::Invia(const char* dati, int numero)
{
    return porta_->send(dati, numero);
}

} // namespace Nivara
