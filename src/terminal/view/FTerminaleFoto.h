#pragma once

#include "terminal/model/FTerminale.h"
#include "terminal/model/FTerminaleRicerca.h"

#include <QString>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace FONDA::RENDER {

struct FDisegnoVista;

// The cells of one line as a frame draws them, copied out of the model: the same reads as a model
// row (Cella, Carattere, Lunghezza), with the texts of its clusters taken along.
struct FTerminaleLineaFoto {
    bool Presente = false; // copied for this frame (the line lies in the part to draw)
    std::vector<FTerminaleCella> Celle;
    std::vector<std::pair<int, QString>> Grappoli;
    int Cursore = -1;                   // column of the cursor on the line, or -1
    std::pair<int, int> Campata{0, -1}; // selected columns, or (0, -1)
    std::vector<std::pair<int, int>> Trovate; // first and last column of each search match on the line
    int Attuale = -1;                         // first column of the current match when it is on the line

    int Lunghezza() const { return static_cast<int>(Celle.size()); }
    FTerminaleCella Cella(int i) const { return Celle[static_cast<std::size_t>(i)]; }
    // "" for a blank cell or a right half, otherwise the cell's grapheme.
    QString Carattere(int i) const;
    // The first n cells of a model row.
    void Copia(const FTerminaleRiga& riga, int n);
};

// What one frame needs of the model, taken under its Blocco so that the frame can then be drawn without
// holding it (the thread feeding the model does not wait while glyphs are drawn). Only the lines inside
// the part to draw are copied; the vectors are kept from frame to frame, so copying seldom allocates.
class FTerminaleFoto {
public:
    int Colonne = 0;
    int Righe = 0;
    bool SchermoInverso = false;
    std::uint32_t ColoreTesto = 0;
    std::uint32_t ColoreSfondo = 0;
    std::array<std::uint32_t, 256> Tavolozza{};
    bool CursoreVisibile = false;
    int CursoreRiga = 0;
    int CursoreColonna = 0;
    int FormaCursore = 0;
    // The screen row under the cursor when the cursor is drawn and its line is not among those copied.
    FTerminaleLineaFoto RigaCursore;
    std::vector<FTerminaleLineaFoto> Linee;

    // The caller holds t's Blocco; altezza is the cell height the frame is drawn with.
    void Prendi(const FTerminale& t, const FDisegnoVista& v, double altezza);

    // The search matches of a copied line (none without a search).
    void Trovate(FTerminaleLineaFoto& l, const FTerminaleRiga& riga, const FDisegnoVista& v, int assoluta);

    // Whether line i of the screen lies in the part of the control to draw.
    static bool Esposta(const FDisegnoVista& v, double altezza, int i);
    // Whether every line in the part of v to draw is among those copied; the lines copied outside it are
    // then dropped, so that only what is painted is drawn.
    bool Copre(const FDisegnoVista& v, double altezza);

    // 0xRRGGBB of a colour code, as the model resolves it.
    std::uint32_t ColoreDa(std::int32_t codice, bool sfondo) const
    {
        if (codice < 0)
            return sfondo ? ColoreSfondo : ColoreTesto;
        if (codice > 0xFFFFFF)
            return static_cast<std::uint32_t>(codice) & 0xFFFFFFu;
        return Tavolozza[static_cast<std::size_t>(codice) & 0xFFu];
    }

private:
    std::vector<FTerminaleRicerca::FTrovata> trovate_; // reused between lines
};

} // namespace FONDA::RENDER
