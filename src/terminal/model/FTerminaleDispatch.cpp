// What each control, escape sequence and control sequence does: the one list of them.
// Sequences not listed here are ignored on purpose.
#include "terminal/model/FTerminale.h"

#include <algorithm>

namespace FONDA::RENDER {

void FTerminale::Controllo(std::uint8_t c)
{
    ultimaCella_.Riga = -1; // nothing combines across a control
    switch (c) {
    case 0x07: ++campanelli_; break; // BEL
    case 0x08:                       // BS
        if (CursoreColonna > 0)
            --CursoreColonna;
        aCapoSospeso_ = false;
        break;
    case 0x09: Tabula(1); break; // HT
    case 0x0A:                   // LF
    case 0x0B:                   // VT
    case 0x0C:                   // FF
        Indice();
        if (NuovaRiga.load(std::memory_order_relaxed))
            CursoreColonna = 0;
        aCapoSospeso_ = false;
        break;
    case 0x0D: // CR
        CursoreColonna = 0;
        aCapoSospeso_ = false;
        break;
    case 0x0E: insiemeAttivo_ = 1; break; // SO: G1
    case 0x0F: insiemeAttivo_ = 0; break; // SI: G0
    default: break;
    }
}

void FTerminale::Esc(std::uint8_t intermedio, std::uint8_t finale)
{
    ultimaCella_.Riga = -1;
    switch (intermedio) {
    case 0:
        switch (finale) {
        case '7': SalvaCursore(); break;                   // DECSC
        case '8': RipristinaCursore(); break;              // DECRC
        case '=': TastierinoApplicazione = true; break;    // DECKPAM
        case '>': TastierinoApplicazione = false; break;   // DECKPNM
        case 'D': Indice(); aCapoSospeso_ = false; break;  // IND
        case 'E':                                          // NEL
            CursoreColonna = 0;
            Indice();
            aCapoSospeso_ = false;
            break;
        case 'H': tabulazioni_[CursoreColonna] = 1; break;        // HTS
        case 'M': IndiceInverso(); aCapoSospeso_ = false; break;  // RI
        case 'c': ResetTotale(); break;                           // RIS
        default: break;
        }
        break;
    case '#':
        if (finale == '8')
            Allinea(); // DECALN
        break;
    case '(': insiemi_[0] = finale == '0' ? u'0' : u'B'; break; // SCS G0
    case ')': insiemi_[1] = finale == '0' ? u'0' : u'B'; break; // SCS G1
    default: break;
    }
}

void FTerminale::Csi(const FTerminaleParametri& p, std::uint8_t marcatore, std::uint8_t intermedio,
                     std::uint8_t finale)
{
    ultimaCella_.Riga = -1;
    if (finale == 'm' && marcatore == 0 && intermedio == 0) {
        Sgr(p); // the most frequent by far: straight to it, with nothing set up for the others
        return;
    }
    CsiNonSgr(p, marcatore, intermedio, finale);
}

void FTerminale::CsiNonSgr(const FTerminaleParametri& p, std::uint8_t marcatore, std::uint8_t intermedio,
                           std::uint8_t finale)
{
    if (intermedio != 0) {
        if (intermedio == ' ' && finale == 'q')
            FormaCursore = std::max(p.P(0, 0), 0); // DECSCUSR
        else if (intermedio == '!' && finale == 'p')
            ResetMorbido(); // DECSTR
        else if (intermedio == '$' && finale == 'p')
            ChiediModo(p, marcatore == '?'); // DECRQM
        return;
    }
    if (marcatore == '?' && !(finale == 'h' || finale == 'l' || finale == 'J' || finale == 'K' || finale == 'n'))
        return;
    if (marcatore == '>' && finale != 'c')
        return;
    if (marcatore == '<' || marcatore == '=')
        return;

    // Vertical moves stop at the region's edge when they start inside it.
    const int alto = CursoreRiga >= margineAlto_ ? margineAlto_ : 0;
    const int basso = CursoreRiga <= margineBasso_ ? margineBasso_ : righe_ - 1;
    const int n = p.N(0);
    // Every cursor move ends a pending wrap: the next character prints where the cursor is.
    const auto muovi = [this](int riga, int colonna) {
        CursoreRiga = riga;
        CursoreColonna = std::clamp(colonna, 0, colonne_ - 1);
        aCapoSospeso_ = false;
    };

    switch (finale) {
    case '@': // ICH, ECMA-48 8.3.64
        Libera(RigaCursore(), CursoreColonna);
        SpostaADestra(RigaCursore(), CursoreColonna, n);
        aCapoSospeso_ = false;
        break;
    case 'A': muovi(std::max(alto, CursoreRiga - n), CursoreColonna); break; // CUU 8.3.22
    case 'B':                                                                // CUD 8.3.19
    case 'e':                                                                // VPR 8.3.160
        muovi(static_cast<int>(std::min<long long>(basso, static_cast<long long>(CursoreRiga) + n)), CursoreColonna);
        break;
    case 'C': // CUF 8.3.20
    case 'a': // HPR 8.3.59
        muovi(CursoreRiga, static_cast<int>(std::min<long long>(colonne_ - 1, static_cast<long long>(CursoreColonna) + n)));
        break;
    case 'D': muovi(CursoreRiga, CursoreColonna - n); break; // CUB 8.3.18
    case 'E':                                                // CNL 8.3.12
        muovi(static_cast<int>(std::min<long long>(basso, static_cast<long long>(CursoreRiga) + n)), 0);
        break;
    case 'F': muovi(std::max(alto, CursoreRiga - n), 0); break; // CPL 8.3.13
    case 'G':                                                   // CHA 8.3.9
    case '`':                                                   // HPA 8.3.57
        muovi(CursoreRiga, n - 1);
        break;
    case 'H': // CUP 8.3.21
    case 'f': // HVP 8.3.63
        Vai(n - 1 + (Origine ? margineAlto_ : 0), p.N(1) - 1);
        break;
    case 'I': Tabula(n); break;                 // CHT 8.3.10
    case 'J': CancellaSchermo(p.P(0, 0)); break; // ED 8.3.39
    case 'K': CancellaRiga(p.P(0, 0)); break;    // EL 8.3.41
    case 'L': InserisciRighe(n); break;          // IL 8.3.67
    case 'M': TogliRighe(n); break;              // DL 8.3.32
    case 'P': TogliCelle(n); break;              // DCH 8.3.26
    case 'S': ScorriSu(n); break;                // SU 8.3.147
    case 'T':                                    // SD 8.3.113
        if (p.Numero() == 1)
            ScorriGiu(n);
        break;
    case 'X': SvuotaCelle(n); break;    // ECH 8.3.38
    case 'Z': TabulaIndietro(n); break; // CBT 8.3.7
    case 'b': Ripeti(n); break;         // REP 8.3.103
    case 'c': ChiSei(p, marcatore); break; // DA 8.3.24
    case 'd': Vai(n - 1 + (Origine ? margineAlto_ : 0), CursoreColonna); break; // VPA 8.3.158
    case 'g':                                                                   // TBC 8.3.154
        if (p.P(0, 0) == 0)
            tabulazioni_[CursoreColonna] = 0;
        else if (p.P(0, 0) == 3)
            std::fill(tabulazioni_.begin(), tabulazioni_.end(), 0);
        break;
    case 'h': // SM 8.3.125
    case 'l': // RM 8.3.106
        for (int i = 0; i < p.Numero(); ++i)
            Modo(marcatore == '?', p.P(i, -1), finale == 'h');
        break;
    case 'm': Sgr(p); break;                // SGR 8.3.117
    case 'n': Stato(p, marcatore); break;   // DSR 8.3.35
    case 'r': Margini(p); break;            // DECSTBM
    case 's': SalvaCursore(); break;        // SCOSC
    case 't': Finestra(p); break;           // window report (xterm)
    case 'u': RipristinaCursore(); break;   // SCORC
    default: break;
    }
}

void FTerminale::Osc(const QString& testo)
{
    ComandoOsc(testo);
}

} // namespace FONDA::RENDER
