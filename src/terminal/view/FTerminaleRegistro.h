#pragma once

#include "terminal/model/FTerminale.h"
#include "terminal/view/FTerminaleFoto.h"

#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace FONDA::RENDER {

struct FDisegnoVista;

// What the screen shows of each line (cells, cursor, selected span) and the state every line depends
// on (size, colours, font, focus), so that a frame redraws only the lines that changed. Drawing the whole
// control stays the reference: a line is redrawn exactly as a full frame would draw it.
class FTerminaleRegistro {
public:
    // The state that every line depends on.
    struct FFirma {
        int Colonne = 0;
        int Righe = 0;
        bool SchermoInverso = false;
        std::uint32_t ColoreTesto = 0;
        std::uint32_t ColoreSfondo = 0;
        std::array<std::uint32_t, 256> Tavolozza{};
        bool Fuoco = false;
        int FormaCursore = 0;
        QString Famiglia;
        double Corpo = 0;
        QRectF Area;
        std::uint64_t Ricerca = 0; // FDisegnoVista::GiroRicerca

        friend bool operator==(const FFirma&, const FFirma&) = default;
    };

    static FFirma Firma(const FTerminale& t, const FDisegnoVista& v, const QString& famiglia, double corpo);
    // The selected columns of an absolute row, or (0, -1) when none.
    static std::pair<int, int> Campata(const FDisegnoVista& v, int assoluta, int colonne);
    // Column of the cursor on a screen line, or -1.
    static int Cursore(const FTerminale& t, const FDisegnoVista& v, int linea);

    // A screen line that differs from what was drawn, and the columns Da..A where it does (the whole
    // line when that cannot be told: nothing recorded there, or the common state changed).
    struct FTratto {
        int Linea = 0;
        int Da = 0;
        int A = 0;
    };
    // The screen lines that differ from what was drawn (all of them when the common state changed).
    // The caller holds Blocco.
    std::vector<FTratto> Cambiate(const FTerminale& t, const FDisegnoVista& v, const FFirma& firma) const;

    // How many lines the content moved up since it was drawn (output scrolling), so that the pixels can be
    // moved instead of drawn again; 0 when it did not or it cannot be told.
    int Salita(const FTerminale& t, const FDisegnoVista& v, const FFirma& firma) const;
    // The drawn lines moved up by k (the control moved its pixels the same way).
    void Sali(int k);

    // A frame drew a line: what it showed.
    void Disegnata(int linea, const FTerminaleLineaFoto& riga);
    // A frame ended; completa when it drew every line.
    void Fine(const FFirma& firma, bool completa);
    // Forget everything: the next frame draws every line.
    void Dimentica();

private:
    struct FLinea {
        bool Valida = false;
        std::vector<FTerminaleCella> Celle;
        std::vector<std::pair<int, QString>> Grappoli;
        int Cursore = -1;
        std::pair<int, int> Campata{0, -1};
    };

    static bool Uguale(const FLinea& l, const FTerminaleRiga& riga, int n, int cursore, std::pair<int, int> campata);
    // The columns where a recorded line and a row differ: (first, last), or (0, -1) when they do not.
    static std::pair<int, int> Differenza(const FLinea& l, const FTerminaleRiga& riga, int n, int cursore,
                                          std::pair<int, int> campata);
    // Line i of the screen now equals what line j showed.
    bool Come(const FTerminale& t, const FDisegnoVista& v, int i, int j) const;

    std::vector<FLinea> linee_;
    FFirma firma_;
    bool firmaValida_ = false;
};

} // namespace FONDA::RENDER
