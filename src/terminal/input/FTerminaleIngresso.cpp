/*
 * Translates keys, typed text, pastes, mouse events and focus changes into the byte sequences a
 * terminal program reads, following xterm's conventions. The functions keep no state: the modes
 * the program has switched on come in with each call as FModiIngresso, so the same key can give
 * different bytes from one call to the next. An empty result means there is nothing to send. The
 * two wheel functions at the end work on numbers instead, turning a wheel movement into steps and
 * steps into a count of reports.
 */
#include "terminal/input/FTerminaleIngresso.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace FONDA::RENDER {

namespace {

constexpr char Esc = '\x1B';

// Cursor-style keys: the modifier form always uses CSI 1;m; plain keys follow DECCKM.
QByteArray Freccia(const FModiIngresso& modi, int m, char f)
{
    // Ctrl+Up has m = 5 and gives ESC [1;5A in either mode; plain Up gives ESC [A, or ESC OA with
    // TastiApplicazione.
    if (m > 1)
        return QByteArray("\x1B[1;") + QByteArray::number(m) + f;
    return QByteArray(1, Esc) + (modi.TastiApplicazione ? 'O' : '[') + f;
}

// Numbered keys ending in '~'.
QByteArray Tilde(int m, int k)
{
    QByteArray r = QByteArray("\x1B[") + QByteArray::number(k);
    // The modifier is left out when it is 1: Canc alone is ESC [3~, with Shift ESC [3;2~.
    if (m >= 2)
        r += ';' + QByteArray::number(m);
    return r + '~';
}

// F1 to F4 are SS3 keys without modifiers, whatever DECCKM says.
QByteArray Funzione(int m, char f)
{
    if (m > 1)
        return QByteArray("\x1B[1;") + QByteArray::number(m) + f;
    return QByteArray("\x1BO") + f;
}

// Keys without a modifier parameter carry Alt as a leading ESC.
QByteArray ConAlt(bool alt, QByteArray bytes)
{
    return alt ? QByteArray(1, Esc) + bytes : bytes;
}

} // namespace

QByteArray FTerminaleIngresso::Tasto(const FModiIngresso& modi, FTerminaleTasto tasto, bool shift, bool ctrl,
                                     bool alt)
{
    // One plus a bit for each modifier, so 1 means none: Shift+Ctrl is 1 + 1 + 4 = 6.
    const int m = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
    using T = FTerminaleTasto;
    switch (tasto) {
    case T::Su: return Freccia(modi, m, 'A');
    case T::Giu: return Freccia(modi, m, 'B');
    case T::Destra: return Freccia(modi, m, 'C');
    case T::Sinistra: return Freccia(modi, m, 'D');
    case T::Inizio: return Freccia(modi, m, 'H');
    case T::Fine: return Freccia(modi, m, 'F');
    case T::PagSu: return Tilde(m, 5);
    case T::PagGiu: return Tilde(m, 6);
    case T::Ins: return Tilde(m, 2);
    case T::Canc: return Tilde(m, 3);
    case T::F1: return Funzione(m, 'P');
    case T::F2: return Funzione(m, 'Q');
    case T::F3: return Funzione(m, 'R');
    case T::F4: return Funzione(m, 'S');
    // The numbers from here to F12 are not consecutive: 16 and 22 are skipped.
    case T::F5: return Tilde(m, 15);
    case T::F6: return Tilde(m, 17);
    case T::F7: return Tilde(m, 18);
    case T::F8: return Tilde(m, 19);
    case T::F9: return Tilde(m, 20);
    case T::F10: return Tilde(m, 21);
    case T::F11: return Tilde(m, 23);
    case T::F12: return Tilde(m, 24);
    case T::Invio: return ConAlt(alt, modi.NuovaRiga ? QByteArray("\r\n") : QByteArray("\r"));
    case T::Tab:
        // Shift+Tab has a sequence of its own, and Alt adds nothing to it.
        if (shift)
            return QByteArray("\x1B[Z");
        return ConAlt(alt, QByteArray("\t"));
    case T::Esc: return ConAlt(alt, QByteArray(1, Esc));
    case T::Indietro: return ConAlt(alt, QByteArray(1, ctrl ? '\x08' : '\x7F'));
    }
    return {};
}

QByteArray FTerminaleIngresso::Testo(const QString& testo, bool ctrl, bool alt)
{
    QString r = testo;
    // Only a single UTF-16 unit can become a control character; longer text passes unchanged. Both
    // c (99 - 96) and C (67 - 64) give 3, and [ gives 27. A character outside the ranges below,
    // such as 5, is sent as it is.
    if (ctrl && testo.size() == 1) {
        const char16_t c = testo.at(0).unicode();
        if (c >= u'a' && c <= u'z')
            r = QString(QChar(c - 96));
        else if (c >= 0x40 && c <= 0x5F)
            r = QString(QChar(c - 64));
        else if (c == u' ' || c == u'2')
            r = QString(QChar(0));
        else if (c == u'/')
            r = QString(QChar(0x1F));
    }
    if (alt)
        r.prepend(QChar(Esc));
    // Ctrl+Space gives one zero byte, so the length of the result counts, not a terminator.
    return r.toUtf8();
}

QByteArray FTerminaleIngresso::Incolla(const FModiIngresso& modi, const QString& testo)
{
    QString r = testo;
    // Pairs go first: a CR LF becomes one CR, where replacing the lone LF first would leave two.
    r.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    r.replace(QChar('\n'), QChar('\r'));
    if (!modi.IncollaDelimitato)
        return r.toUtf8();
    // Without ESC the pasted text cannot end the bracket early and run as commands.
    r.remove(QChar(Esc));
    // The markers are added after ESC is removed from the text, or they would lose their own.
    return QByteArray("\x1B[200~") + r.toUtf8() + QByteArray("\x1B[201~");
}

QByteArray FTerminaleIngresso::Mouse(const FModiIngresso& modi, FTerminaleMouse tipo, int pulsante, int riga,
                                     int colonna, bool shift, bool ctrl, bool alt)
{
    if (modi.ModoMouse == 0)
        return {};
    // Mode 1000 reports no movement and 1002 only movement with a button held; a negative pulsante
    // means no button.
    if (tipo == FTerminaleMouse::Mosso && (modi.ModoMouse == 1000 || (modi.ModoMouse == 1002 && pulsante < 0)))
        return {};

    const int premuto = pulsante < 0 ? 0 : std::min(pulsante, 2);
    int h = premuto;
    switch (tipo) {
    // The older encoding has one release code, 3, for all buttons. SGR keeps the button number and
    // marks the release with a final m.
    case FTerminaleMouse::Rilasciato: h = modi.MouseSgr ? premuto : 3; break;
    // 32 marks movement: dragging with button 0 gives 32, moving with no button 35.
    case FTerminaleMouse::Mosso: h = 32 + (pulsante < 0 ? 3 : premuto); break;
    case FTerminaleMouse::RotellaSu: h = 64; break;
    case FTerminaleMouse::RotellaGiu: h = 65; break;
    case FTerminaleMouse::Premuto: break;
    }
    // These modifier bits differ from those in Tasto: Ctrl with the wheel up is 64 + 16 = 80.
    h += (shift ? 4 : 0) + (alt ? 8 : 0) + (ctrl ? 16 : 0);

    // A cell left of or above the grid is reported as the first one.
    riga = std::max(riga, 0);
    colonna = std::max(colonna, 0);

    // Column comes before row and both count from 1: pressing button 0 at riga 4, colonna 9 gives
    // ESC [<0;10;5M.
    if (modi.MouseSgr) {
        return QByteArray("\x1B[<") + QByteArray::number(h) + ';' + QByteArray::number(colonna + 1) + ';'
               + QByteArray::number(riga + 1) + (tipo == FTerminaleMouse::Rilasciato ? 'm' : 'M');
    }
    // Positions beyond one byte cannot be written in this encoding: nothing is reported.
    if (colonna > 222 || riga > 222)
        return {};
    QByteArray r("\x1B[M");
    r += char(h + 32);
    // 33 is the encoding's offset of 32 plus 1 for counting from 1; the limit of 222 makes 255,
    // the largest byte.
    r += char(colonna + 33);
    r += char(riga + 33);
    return r;
}

QByteArray FTerminaleIngresso::Fuoco(const FModiIngresso& modi, bool attivo)
{
    if (!modi.SegnalaFuoco)
        return {};
    return attivo ? QByteArray("\x1B[I") : QByteArray("\x1B[O");
}

int FTerminaleIngresso::PassiRotella(double delta)
{
    const double a = delta * 3.0;
    // Infinity or NaN has no defined conversion to int and counts as no movement.
    if (!std::isfinite(a))
        return 0;
    // Ties go to the even neighbour, independent of the floating-point environment.
    const double sotto = std::floor(a);
    const double resto = a - sotto;
    double r = sotto;
    // A delta of 0.5 gives 1.5, whose floor 1 is odd, so the result is 2; -0.5 gives -1.5, whose
    // floor -2 is even and stays.
    if (resto > 0.5 || (resto == 0.5 && std::fmod(sotto, 2.0) != 0.0))
        r = sotto + 1.0;
    // Keep the conversion defined for absurd deltas; real wheels stay far below this.
    constexpr double limite = 1 << 24;
    return int(std::clamp(r, -limite, limite));
}

int FTerminaleIngresso::SegnalazioniRotella(int passi)
{
    if (passi == 0)
        return 0;
    // Steps of 1 or 2 give one report, 3 give two, -6 give three. The sign is dropped, so the
    // direction must be taken from passi itself.
    return int(std::llabs(passi) / 3 + 1);
}

} // namespace FONDA::RENDER
