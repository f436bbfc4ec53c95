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

    // --- Line control (UI thread); each gives the error text, or none when done ---
    // Before Apri: the handshake (FormatoSeriale::Flussi) and what DTR and RTS become once the device is
    // open (FormatoSeriale::StatiLinea; "lascia" leaves them as the system opens them). A value outside those
    // makes Apri fail with the reason.
    void ImpostaLinee(const QString& dtr, const QString& rts, const QString& flusso);
    // The modem lines now: "DTR=1 RTS=0 CTS=1 DSR=1 DCD=0 RI=0" is Testo of the bits.
    int Linee(QString& errore) const;
    static QString Testo(int linee);
    // DTR and RTS raised (true) or lowered; none leaves the line.
    std::optional<QString> Imposta(std::optional<bool> dtr, std::optional<bool> rts);
    // BREAK on the line, or off again. A BREAK still on is taken off before the device closes.
    std::optional<QString> Break(bool acceso);
    // Speed, format ("8N1") and handshake changed on the open device without closing it; none keeps that
    // value. Nothing changes when one is refused.
    std::optional<QString> Riconfigura(std::optional<int> velocita, std::optional<QString> formato,
                                       std::optional<QString> flusso);
    int Velocita() const { return velocita_; }
    QString Formato() const { return formato_; }
    QString Flusso() const { return flusso_; }

private:
    std::unique_ptr<FONDA::FSerialPort> porta_;
    QString nomePorta_;
    int velocita_;
    QString formato_;
    QString dtr_ = QStringLiteral("lascia");
    QString rts_ = QStringLiteral("lascia");
    QString flusso_ = QStringLiteral("nessuno");
    bool breakAcceso_ = false;
    int sessione_;
    QString dispositivo_; // the device held, links resolved, while open
    QString errore_;
    RicevutiFn ricevuti_;
    ChiusoFn chiuso_;
};

} // namespace Nivara
