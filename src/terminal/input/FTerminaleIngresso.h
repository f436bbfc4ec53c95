#pragma once

#include <QByteArray>
#include <QString>

namespace FONDA::RENDER {

// The 26 special keys; the values are fixed.
enum class FTerminaleTasto : int {
    Su = 0, Giu, Destra, Sinistra, Inizio, Fine, PagSu, PagGiu, Ins, Canc, Invio, Tab, Esc, Indietro,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12
};

enum class FTerminaleMouse : int { Premuto = 0, Rilasciato = 1, Mosso = 2, RotellaSu = 3, RotellaGiu = 4 };

// The terminal modes that shape what user input becomes; a snapshot taken by FTerminale.
struct FModiIngresso {
    bool TastiApplicazione = false; // DECCKM
    bool NuovaRiga = false;         // LNM
    bool IncollaDelimitato = false; // bracketed paste
    int ModoMouse = 0;              // 0, 1000, 1002 or 1003
    bool MouseSgr = false;          // 1006
    bool SegnalaFuoco = false;      // 1004
};

// Encoders of user input into the bytes a host expects (UTF-8). Pure: no model state changes.
class FTerminaleIngresso {
public:
    FTerminaleIngresso() = delete;

    static QByteArray Tasto(const FModiIngresso& modi, FTerminaleTasto tasto, bool shift, bool ctrl, bool alt);
    static QByteArray Testo(const QString& testo, bool ctrl, bool alt);
    static QByteArray Incolla(const FModiIngresso& modi, const QString& testo);
    // button: -1 none, 0 left, 1 middle, 2 right; row and column 0-based. Empty when nothing is sent.
    static QByteArray Mouse(const FModiIngresso& modi, FTerminaleMouse tipo, int pulsante, int riga, int colonna,
                            bool shift, bool ctrl, bool alt);
    static QByteArray Fuoco(const FModiIngresso& modi, bool attivo);

    // Wheel: delta in notches (1.0 = one notch away from the user). Returns the signed step count
    // a = delta x 3 rounded half to even; 0 means the event does nothing.
    static int PassiRotella(double delta);
    // Wheel reports sent to a program for a step count a: |a| / 3 + 1, or 0 when a is 0.
    static int SegnalazioniRotella(int passi);
};

} // namespace FONDA::RENDER
