// libFuzzer target for the telnet transport's reading side: bytes from a hostile server, cut into pieces,
// go through the command and negotiation parser. The data handed on never holds more bytes than came in, and
// bytes without IAC (255) come out exactly as they went in; the parser's buffers stay bounded.
#include "transport/telnet/TrasportoTelnet.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The reading side without a socket: what the server sends is handed straight to the parser; its answers
// find no socket and go nowhere.
class Sonda : public Nivara::TrasportoTelnet {
public:
    Sonda() : TrasportoTelnet(QStringLiteral("127.0.0.1"), 23)
    {
        SetRicevuti([this](const char* dati, int numero) { ricevuti.append(dati, numero); });
    }
    void Dal(const char* dati, int numero) { Arrivati(dati, numero); }
    QByteArray ricevuti;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n)
{
    if (n == 0)
        return 0;
    Sonda sonda;
    // The first byte cuts the rest into pieces of a size of its own.
    const std::size_t pezzo = 1 + dati[0] % 64;
    const char* resto = reinterpret_cast<const char*>(dati + 1);
    const std::size_t quanti = n - 1;
    for (std::size_t i = 0; i < quanti; i += pezzo) {
        const std::size_t lunghezza = std::min(pezzo, quanti - i);
        sonda.Dal(resto + i, static_cast<int>(lunghezza));
        if (dati[0] & 0x80)
            sonda.Ridimensiona(dati[0] % 300, static_cast<int>(lunghezza));
    }
    const QByteArray ingresso(resto, static_cast<qsizetype>(quanti));
    if (sonda.ricevuti.size() > ingresso.size()) {
        std::fprintf(stderr, "piu' dati in uscita che in entrata\n");
        std::abort();
    }
    if (!ingresso.contains('\xff') && sonda.ricevuti != ingresso) {
        std::fprintf(stderr, "dati senza IAC cambiati dal parser\n");
        std::abort();
    }
    return 0;
}
