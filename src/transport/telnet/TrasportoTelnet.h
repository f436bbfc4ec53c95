#pragma once

#include "transport/tcp/TrasportoTcp.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

namespace Nivara {

class CodaInvio;

// Telnet over the TCP transport: commands and option negotiation are taken out of
// the data in both directions. The server may echo and suppress go-ahead; the
// client reports its window size (NAWS) and its terminal type; the rest is refused. The protocol's own
// replies go out through a queue and a thread of their own ("NIVARA telnet"), so that a server that keeps
// asking and never reads blocks neither the reading thread nor the user's writes; beyond MassimoRisposte
// bytes waiting, further replies are dropped.
class TrasportoTelnet : public TrasportoTcp {
public:
    // Telnet bytes and options used by the protocol.
    enum : unsigned char {
        IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240,
        ECHO = 1, SGA = 3, TERMINAL_TYPE = 24, NAWS = 31, TT_IS = 0, TT_SEND = 1,
    };
    // A subnegotiation longer than this keeps its first bytes only; the rest up to
    // IAC SE is read and dropped, so a hostile server cannot make the buffer grow.
    static constexpr int MassimoSottonegoziazione = 4096;
    static constexpr int MassimoRisposte = 16 * 1024;

    TrasportoTelnet(QString host, int porta);
    ~TrasportoTelnet() override;

    QString Nome() const override;
    bool Interattivo() const override;
    void Chiudi() override;
    bool Invia(const char* dati, int numero) override;
    // Telnet's bytes are escaped and ordered after its replies in Invia: never straight to the socket.
    qsizetype InviaSubito(const char*, int) override { return -1; }
    void Ridimensiona(int colonne, int righe) override;

protected:
    void Avviato() override;
    void Arrivati(const char* dati, int numero) override;

private:
    void Negozia(unsigned char verbo, unsigned char opzione);
    void Rispondi(unsigned char verbo, unsigned char opzione);
    void Comando(unsigned char verbo, unsigned char opzione);
    void Sottonegoziazione();
    void MandaNaws();
    void Manda(const char* dati, int numero);

    unsigned char verbo_ = 0;
    std::atomic<bool> nawsAttivo_{false};
    QByteArray sotto_;
    char uscita_[8192];
    int pieni_ = 0;
    std::set<std::uint16_t> inviati_;
    int stato_ = 0;
    // Width in the high half, height in the low half: Ridimensiona and the reading
    // thread meet here, and a pair read together is always one size.
    std::atomic<std::uint32_t> misura_{(80u << 16) | 24u};
    // Made in Avviato, before the reading thread starts; gone before the members it writes from.
    std::unique_ptr<CodaInvio> risposte_;
};

} // namespace Nivara
