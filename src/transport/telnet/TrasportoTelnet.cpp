#include "transport/telnet/TrasportoTelnet.h"

#include "transport/contract/CodaInvio.h"

#include <algorithm>

namespace Nivara {

namespace {

enum Stato { Dati = 0, DopoIac = 1, Opzione = 2, Sotto = 3, DopoIacSotto = 4 };

// Packs verb and option into one key for inviati_: WILL NAWS gives 31 * 256 + 251 = 8187. Both are
// single bytes, so no two pairs share a key.
std::uint16_t Chiave(unsigned char verbo, unsigned char opzione)
{
    return static_cast<std::uint16_t>(opzione * 256 + verbo);
}

std::uint32_t Misura(int colonne, int righe)
{
    // Each dimension has 16 bits; unclamped, a negative or oversized height would spill into the
    // width. 80 by 24 becomes 0x00500018.
    const auto limita = [](int n) { return static_cast<std::uint32_t>(std::clamp(n, 0, 0xFFFF)); };
    return (limita(colonne) << 16) | limita(righe);
}

} // namespace

TrasportoTelnet::TrasportoTelnet(QString host, int porta) : TrasportoTcp(std::move(host), porta) {}

TrasportoTelnet::~TrasportoTelnet()
{
    // Before the members go: the reading thread parses into them, the replies' thread writes from them.
    Chiudi();
    risposte_.reset();
}

void TrasportoTelnet::Chiudi()
{
    // Stopped first, so that the write the close wakes is not taken for a failure.
    if (risposte_)
        risposte_->Ferma();
    TrasportoTcp::Chiudi();
}

QString TrasportoTelnet::Nome() const
{
    return QStringLiteral("Telnet ") + Host() + u':' + QString::number(Porta());
}

bool TrasportoTelnet::Interattivo() const
{
    return true;
}

void TrasportoTelnet::Avviato()
{
    risposte_ = std::make_unique<CodaInvio>([this](const char* dati, int numero) { return Scrivi(dati, numero); },
                                            nullptr, "NIVARA telnet", 0, MassimoRisposte);
    Comando(WILL, NAWS);
    Comando(WILL, TERMINAL_TYPE);
    Comando(DO, SGA);
}

void TrasportoTelnet::Comando(unsigned char verbo, unsigned char opzione)
{
    const char comando[3] = {static_cast<char>(IAC), static_cast<char>(verbo), static_cast<char>(opzione)};
    inviati_.insert(Chiave(verbo, opzione));
    Manda(comando, 3);
}

void TrasportoTelnet::Rispondi(unsigned char verbo, unsigned char opzione)
{
    if (!inviati_.insert(Chiave(verbo, opzione)).second)
        return; // each answer once per connection: no negotiation loops
    Comando(verbo, opzione);
}

void TrasportoTelnet::Negozia(unsigned char verbo, unsigned char opzione)
{
    switch (verbo) {
    case WILL:
        Rispondi(opzione == ECHO || opzione == SGA ? DO : DONT, opzione);
        break;
    case WONT:
        Rispondi(DONT, opzione);
        break;
    case DO:
        if (opzione == NAWS) {
            Rispondi(WILL, NAWS);
            // Set before MandaNaws reads the size: Ridimensiona stores the size first and tests
            // this flag after, so at least one of the two threads notices a resize at this moment.
            nawsAttivo_.store(true);
            MandaNaws();
        } else {
            Rispondi(opzione == SGA || opzione == TERMINAL_TYPE ? WILL : WONT, opzione);
        }
        break;
    case DONT:
        Rispondi(WONT, opzione);
        if (opzione == NAWS)
            nawsAttivo_.store(false);
        break;
    default:
        break;
    }
}

void TrasportoTelnet::Sottonegoziazione()
{
    if (sotto_.size() < 2 || static_cast<unsigned char>(sotto_[0]) != TERMINAL_TYPE ||
        static_cast<unsigned char>(sotto_[1]) != TT_SEND)
        return;
    QByteArray risposta;
    risposta.append(static_cast<char>(IAC)).append(static_cast<char>(SB));
    risposta.append(static_cast<char>(TERMINAL_TYPE)).append(static_cast<char>(TT_IS));
    risposta.append("XTERM-256COLOR");
    risposta.append(static_cast<char>(IAC)).append(static_cast<char>(SE));
    Manda(risposta.constData(), static_cast<int>(risposta.size()));
}

void TrasportoTelnet::MandaNaws()
{
    const std::uint32_t misura = misura_.load();
    const unsigned valori[4] = {(misura >> 24) & 0xFF, (misura >> 16) & 0xFF, (misura >> 8) & 0xFF, misura & 0xFF};
    QByteArray naws;
    naws.append(static_cast<char>(IAC)).append(static_cast<char>(SB)).append(static_cast<char>(NAWS));
    for (unsigned valore : valori) {
        naws.append(static_cast<char>(valore));
        if (valore == IAC)
            naws.append(static_cast<char>(IAC));
    }
    naws.append(static_cast<char>(IAC)).append(static_cast<char>(SE));
    Manda(naws.constData(), static_cast<int>(naws.size()));
}

void TrasportoTelnet::Manda(const char* dati, int numero)
{
    // The replies' own queue: a server that asks without reading makes them wait or be dropped, and
    // neither the reading thread nor the user's writes (a resize among them) wait for it.
    if (risposte_)
        (void)risposte_->Rispondi(QByteArray(dati, numero));
}

void TrasportoTelnet::Ridimensiona(int colonne, int righe)
{
    misura_.store(Misura(colonne, righe));
    if (nawsAttivo_.load())
        MandaNaws();
}

void TrasportoTelnet::Arrivati(const char* dati, int numero)
{
    for (int i = 0; i < numero; ++i) {
        const auto b = static_cast<unsigned char>(dati[i]);
        // stato_ outlives the call because a command may be cut between two pieces: IAC ending one
        // and DO starting the next still belong together.
        switch (stato_) {
        case Dati:
            if (b == IAC)
                stato_ = DopoIac;
            else
                uscita_[pieni_++] = static_cast<char>(b);
            break;
        case DopoIac:
            if (b == IAC) {
                uscita_[pieni_++] = static_cast<char>(IAC);
                stato_ = Dati;
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                verbo_ = b;
                stato_ = Opzione;
            } else if (b == SB) {
                sotto_.clear();
                stato_ = Sotto;
            } else {
                stato_ = Dati; // NOP, GA, DM, BRK and the like mean nothing to a terminal
            }
            break;
        case Opzione:
            stato_ = Dati;
            Negozia(verbo_, b);
            break;
        case Sotto:
            if (b == IAC)
                stato_ = DopoIacSotto;
            else if (sotto_.size() < MassimoSottonegoziazione)
                sotto_.append(static_cast<char>(b));
            break;
        case DopoIacSotto:
            if (b == SE) {
                stato_ = Dati;
                Sottonegoziazione();
                sotto_.clear();
            } else {
                // IAC IAC in here is one literal 255, and it counts towards the same cap.
                if (sotto_.size() < MassimoSottonegoziazione)
                    sotto_.append(static_cast<char>(b));
                stato_ = Sotto;
            }
            break;
        }
        if (pieni_ == static_cast<int>(sizeof uscita_)) {
            pieni_ = 0;
            Consegna(uscita_, static_cast<int>(sizeof uscita_));
        }
    }
    if (pieni_ > 0) {
        const int numeroUscita = pieni_;
        // Reset before the handover, so a callback that throws leaves no bytes behind to be
        // delivered again.
        pieni_ = 0;
        Consegna(uscita_, numeroUscita);
    }
}

bool TrasportoTelnet::Invia(const char* dati, int numero)
{
    if (numero < 0 || (numero > 0 && !dati))
        return false;
    QByteArray uscita;
    uscita.reserve(numero + numero / 8 + 2);
    for (int i = 0; i < numero; ++i) {
        const auto b = static_cast<unsigned char>(dati[i]);
        if (b == IAC) {
            uscita.append(static_cast<char>(IAC)).append(static_cast<char>(IAC));
        } else if (b == '\r') {
            uscita.append('\r');
            if (i + 1 >= numero || dati[i + 1] != '\n')
                uscita.append('\0'); // a lone CR is CR NUL on the wire
        } else {
            uscita.append(static_cast<char>(b));
        }
    }
    // A window size told just before must reach the server before what is typed after it (a command that
    // asks for the size). Bounded: replies a server does not read delay the user's sending thread a little,
    // never for good.
    if (risposte_)
        (void)risposte_->Attendi(std::chrono::milliseconds(200));
    return Scrivi(uscita.constData(), static_cast<int>(uscita.size()));
}

} // namespace Nivara
