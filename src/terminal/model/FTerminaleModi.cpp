// Modes, character attributes, OSC commands and the answers sent back to the host.
#include "terminal/model/FTerminale.h"

#include <algorithm>

namespace FONDA::RENDER {

// Csi calls this once for each parameter, in order, so one sequence can switch several modes. The
// relaxed stores make each flag whole for a reader on another thread, but they order no other
// data.
void FTerminale::Modo(bool privato, int modo, bool imposta)
{
    if (!privato) {
        if (modo == 4)
            Inserimento = imposta; // IRM
        else if (modo == 20)
            NuovaRiga.store(imposta, std::memory_order_relaxed); // LNM
        // Private and public modes are numbered separately. Without this return, a plain 25 would
        // change the cursor's visibility as ?25 does.
        return;
    }
    switch (modo) {
    case 1: TastiApplicazione.store(imposta, std::memory_order_relaxed); break; // DECCKM
    case 5: SchermoInverso = imposta; break;                                    // DECSCNM
    case 6:                                                                     // DECOM
        Origine = imposta;
        // Both setting and resetting origin mode move the cursor home: to the top margin when set,
        // to the first row when reset.
        Vai(imposta ? margineAlto_ : 0, 0);
        break;
    case 7: // DECAWM
        ACapoAutomatico = imposta;
        // A wrap left pending by an earlier character must not outlive the mode that allowed it.
        if (!imposta)
            aCapoSospeso_ = false;
        break;
    case 25: CursoreVisibile = imposta; break; // DECTCEM
    case 47: Alternativo(imposta, false); break;
    case 1000:
    case 1002:
    case 1003:
        // The three tracking modes share one value, so the last one set wins and a reset counts
        // only for the active one: after ?1000h and ?1003h, ?1000l leaves 1003 on.
        if (imposta)
            ModoMouse.store(modo, std::memory_order_relaxed);
        else if (ModoMouse.load(std::memory_order_relaxed) == modo)
            ModoMouse.store(0, std::memory_order_relaxed);
        break;
    case 1004: SegnalaFuoco.store(imposta, std::memory_order_relaxed); break;
    case 1006: MouseSgr.store(imposta, std::memory_order_relaxed); break;
    case 1047:
        if (imposta) {
            Alternativo(true, true);
        } else {
            // The alternate screen is cleared before it is left, and only if it is in use.
            if (inAlternativo_)
                PulisciSchermo(alternativo_);
            Alternativo(false, false);
        }
        break;
    case 1048:
        if (imposta)
            SalvaCursore();
        else
            RipristinaCursore();
        break;
    case 1049:
        if (imposta) {
            // The cursor is saved before the switch, and only when coming from the main screen, so
            // a repeated ?1049h does not save again.
            if (!inAlternativo_)
                SalvaCursore();
            Alternativo(true, true);
        } else if (inAlternativo_) {
            // The reverse of entry: first the main screen comes back, then its cursor. When the
            // main screen is already shown, a reset does nothing, so the cursor does not jump to
            // an old saved position.
            Alternativo(false, false);
            RipristinaCursore();
        }
        break;
    case 2004: IncollaDelimitato.store(imposta, std::memory_order_relaxed); break;
    case 2026: Sincronizzato.store(imposta, std::memory_order_relaxed); break;
    default: break;
    }
}

void FTerminale::ChiediModo(const FTerminaleParametri& p, bool privato)
{
    // The answer holds 1 for a mode that is set, 2 for one that is reset and 0 for one not listed
    // here. With autowrap on, a query for ?7 is answered with ?7;1. A mode added to Modo needs a
    // case here too, or it is reported as unknown.
    const int n = p.P(0, 0);
    const auto stato = [](bool acceso) { return acceso ? 1 : 2; };
    int v = 0;
    if (privato) {
        switch (n) {
        case 1: v = stato(TastiApplicazione.load(std::memory_order_relaxed)); break;
        case 5: v = stato(SchermoInverso); break;
        case 6: v = stato(Origine); break;
        case 7: v = stato(ACapoAutomatico); break;
        case 25: v = stato(CursoreVisibile); break;
        case 1004: v = stato(SegnalaFuoco.load(std::memory_order_relaxed)); break;
        case 1006: v = stato(MouseSgr.load(std::memory_order_relaxed)); break;
        case 2004: v = stato(IncollaDelimitato.load(std::memory_order_relaxed)); break;
        case 2026: v = stato(Sincronizzato.load(std::memory_order_relaxed)); break;
        case 1000:
        case 1002:
        case 1003: v = stato(ModoMouse.load(std::memory_order_relaxed) == n); break;
        case 47:
        case 1047:
        // The answer tells which screen is in use, whichever of the three numbers switched to it.
        case 1049: v = stato(inAlternativo_); break;
        default: v = 0; break;
        }
        Rispondi(QStringLiteral("\x1b[?%1;%2$y").arg(n).arg(v));
        return;
    }
    if (n == 4)
        v = stato(Inserimento);
    else if (n == 20)
        v = stato(NuovaRiga.load(std::memory_order_relaxed));
    Rispondi(QStringLiteral("\x1b[%1;%2$y").arg(n).arg(v));
}

void FTerminale::Sgr(const FTerminaleParametri& p)
{
    using A = FTerminaleStile;
    const int numero = p.Numero();
    for (int i = 0; i < numero; ++i) {
        const int v = p.PDentro(i, 0);
        if ((v == 38 || v == 48) && p.ValoriDentro(i) == 1) {
            // The semicolon forms of the extended colours, the most frequent, without a call.
            std::int32_t& colore = v == 38 ? Stile.PrimoPiano : Stile.Sfondo;
            const int t = i + 1 < numero ? p.PDentro(i + 1, -1) : -1;
            if (t == 5 && i + 2 < numero) {
                colore = std::clamp(p.PDentro(i + 2, 0), 0, 255);
                i += 2;
            } else if (t == 2 && i + 4 < numero) {
                colore = Rgb(p.PDentro(i + 2, 0), p.PDentro(i + 3, 0), p.PDentro(i + 4, 0));
                i += 4;
            }
            continue;
        }
        switch (v) {
        case 0: {
            // A reset of the attributes does not end a hyperlink.
            const std::uint16_t collegamento = Stile.Collegamento;
            Stile = FTerminaleStile{};
            Stile.Collegamento = collegamento;
            break;
        }
        case 1: Stile.Attributi |= A::Grassetto; break;
        case 2: Stile.Attributi |= A::Attenuato; break;
        case 3: Stile.Attributi |= A::Corsivo; break;
        case 4: {
            const int k = p.Valori(i) > 1 ? p.S(i, 1, 1) : 1;
            Stile.Attributi &= static_cast<std::uint16_t>(~(A::Sottolineato | A::DoppiaSottolineatura));
            if (k == 2)
                Stile.Attributi |= A::DoppiaSottolineatura;
            else if (k != 0)
                Stile.Attributi |= A::Sottolineato;
            break;
        }
        case 5:
        case 6: Stile.Attributi |= A::Lampeggiante; break;
        case 7: Stile.Attributi |= A::Inverso; break;
        case 8: Stile.Attributi |= A::Nascosto; break;
        case 9: Stile.Attributi |= A::Barrato; break;
        case 21: Stile.Attributi |= A::DoppiaSottolineatura; break;
        case 22: Stile.Attributi &= static_cast<std::uint16_t>(~(A::Grassetto | A::Attenuato)); break;
        case 23: Stile.Attributi &= static_cast<std::uint16_t>(~A::Corsivo); break;
        case 24: Stile.Attributi &= static_cast<std::uint16_t>(~(A::Sottolineato | A::DoppiaSottolineatura)); break;
        case 25: Stile.Attributi &= static_cast<std::uint16_t>(~A::Lampeggiante); break;
        case 27: Stile.Attributi &= static_cast<std::uint16_t>(~A::Inverso); break;
        case 28: Stile.Attributi &= static_cast<std::uint16_t>(~A::Nascosto); break;
        case 29: Stile.Attributi &= static_cast<std::uint16_t>(~A::Barrato); break;
        case 38: i = ColoreEsteso(p, i, Stile.PrimoPiano); break;
        case 39: Stile.PrimoPiano = -1; break;
        case 48: i = ColoreEsteso(p, i, Stile.Sfondo); break;
        case 49: Stile.Sfondo = -1; break;
        case 53: Stile.Attributi |= A::Sopralineato; break;
        case 55: Stile.Attributi &= static_cast<std::uint16_t>(~A::Sopralineato); break;
        case 58: { // underline colour: read and discarded
            std::int32_t scartato = 0;
            i = ColoreEsteso(p, i, scartato);
            break;
        }
        default:
            if (v >= 30 && v <= 37)
                Stile.PrimoPiano = v - 30;
            else if (v >= 40 && v <= 47)
                Stile.Sfondo = v - 40;
            else if (v >= 90 && v <= 97)
                Stile.PrimoPiano = v - 82;
            else if (v >= 100 && v <= 107)
                Stile.Sfondo = v - 92;
            break;
        }
    }
}

// SGR 38, 48 and 58 at index i, in the colon form (38:5:n, 38:2:[cs]:r:g:b) or the semicolon
// form (38;5;n, 38;2;r;g;b). Returns the index of the last parameter consumed.
int FTerminale::ColoreEsteso(const FTerminaleParametri& p, int i, std::int32_t& colore)
{
    if (p.Valori(i) > 1) {
        const int t = p.S(i, 1, -1);
        if (t == 5) {
            // The count includes the leading 38, 48 or 58, so fewer than 3 values means that no
            // colour number was given, and 0 is used.
            colore = p.Valori(i) < 3 ? 0 : std::clamp(p.S(i, 2, 0), 0, 255);
        } else if (t == 2) {
            // 38:2:r:g:b has 5 values, with red at 2; 38:2::r:g:b has 6, with red at 3.
            const int primo = p.Valori(i) > 5 ? 3 : 2; // value 2 is then a colour-space number
            colore = Rgb(p.S(i, primo, 0), p.S(i, primo + 1, 0), p.S(i, primo + 2, 0));
        }
        // All colon values belong to a single parameter, so no further one is consumed.
        return i;
    }
    // Sgr handles the semicolon forms of 38 and 48 itself, so from there only 58 comes this far.
    const int t = p.P(i + 1, -1);
    if (t == 5 && i + 2 < p.Numero()) {
        colore = std::clamp(p.P(i + 2, 0), 0, 255);
        return i + 2;
    }
    if (t == 2 && i + 4 < p.Numero()) {
        colore = Rgb(p.P(i + 2, 0), p.P(i + 3, 0), p.P(i + 4, 0));
        return i + 4;
    }
    return i;
}

void FTerminale::ComandoOsc(const QString& testo)
{
    const qsizetype sep = testo.indexOf(QLatin1Char(';'));
    const QString comando = sep < 0 ? testo : testo.left(sep);
    const QString argomento = sep < 0 ? QString() : testo.mid(sep + 1);
    if (comando == QLatin1String("0") || comando == QLatin1String("2")) {
        Titolo = argomento;
        titoloInAttesa_ = argomento;
    } else if (comando == QLatin1String("8")) {
        ComandoCollegamento(argomento);
    } else if (comando == QLatin1String("10") && argomento == QLatin1String("?")) {
        Rispondi(QStringLiteral("\x1b]10;") + RgbX(ColoreTesto) + QStringLiteral("\x1b\\"));
    } else if (comando == QLatin1String("11") && argomento == QLatin1String("?")) {
        Rispondi(QStringLiteral("\x1b]11;") + RgbX(ColoreSfondo) + QStringLiteral("\x1b\\"));
    }
}

QString FTerminale::RgbX(std::uint32_t colore)
{
    // Widens 8 bits to 16 by repeating the byte, since 257 is 0x101: 0x0A becomes 0a0a and 0xFF
    // becomes ffff. The mask drops the higher channels left by the shift.
    const auto h = [](std::uint32_t x) { return QStringLiteral("%1").arg((x & 0xFF) * 257, 4, 16, QLatin1Char('0')); };
    return QStringLiteral("rgb:") + h(colore >> 16) + QLatin1Char('/') + h(colore >> 8) + QLatin1Char('/') + h(colore);
}

void FTerminale::ChiSei(const FTerminaleParametri& p, std::uint8_t marcatore)
{
    // Only a request of 0 is answered. Csi has already dropped the other markers, so what is not
    // '>' here has none.
    if (p.P(0, 0) != 0)
        return;
    if (marcatore == '>')
        Rispondi(QStringLiteral("\x1b[>1;10;0c")); // secondary DA
    else
        Rispondi(QStringLiteral("\x1b[?62;22c")); // primary DA: VT220 with colour
}

void FTerminale::Stato(const FTerminaleParametri& p, std::uint8_t marcatore)
{
    const int n = p.P(0, 0);
    if (n == 5) {
        Rispondi(QStringLiteral("\x1b[0n"));
    } else if (n == 6) {
        // Rows are reported from 1 and, in origin mode, from the top margin, the reverse of what
        // CUP does. With margineAlto_ 4 and CursoreRiga 6 the answer is row 3, and CUP with 3
        // leads back to 3 - 1 + 4 = 6.
        const int riga = CursoreRiga + 1 - (Origine ? margineAlto_ : 0);
        Rispondi(QStringLiteral("\x1b[%1%2;%3R")
                     .arg(marcatore == '?' ? QStringLiteral("?") : QString())
                     .arg(riga)
                     .arg(CursoreColonna + 1));
    }
}

void FTerminale::Finestra(const FTerminaleParametri& p)
{
    // Answers the request for the size in characters, rows before columns; other window operations
    // are ignored.
    if (p.P(0, 0) == 18)
        Rispondi(QStringLiteral("\x1b[8;%1;%2t").arg(righe_).arg(colonne_));
}

void FTerminale::Rispondi(const QString& testo)
{
    // Answers are queued as bytes, not sent from here, so several in one input keep the order of
    // their requests.
    risposte_.append(testo.toUtf8());
}

} // namespace FONDA::RENDER
