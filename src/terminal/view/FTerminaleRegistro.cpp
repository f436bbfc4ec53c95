#include "terminal/view/FTerminaleRegistro.h"

#include "terminal/view/FTerminalePittore.h"
#include "terminal/view/FTerminaleScelta.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace FONDA::RENDER {

FTerminaleRegistro::FFirma FTerminaleRegistro::Firma(const FTerminale& t, const FDisegnoVista& v,
                                                     const QString& famiglia, double corpo)
{
    FFirma f;
    f.Colonne = t.Colonne();
    f.Righe = t.Righe();
    f.SchermoInverso = t.SchermoInverso;
    f.ColoreTesto = t.ColoreTesto;
    f.ColoreSfondo = t.ColoreSfondo;
    f.Tavolozza = t.Tavolozza;
    f.Fuoco = v.Fuoco;
    f.FormaCursore = t.FormaCursore != 0 ? t.FormaCursore : v.FormaPredefinita;
    f.Famiglia = famiglia;
    f.Corpo = corpo;
    f.Area = v.Area;
    f.Ricerca = v.GiroRicerca;
    return f;
}

// Both ends are inclusive. A selection from row 5, column 10 to row 7, column 3 on 80 columns
// gives {10, 79} for row 5, {0, 79} for row 6 and {0, 3} for row 7. A start column beyond the last
// column leaves an empty span, reported as (0, -1).
std::pair<int, int> FTerminaleRegistro::Campata(const FDisegnoVista& v, int assoluta, int colonne)
{
    if (v.SceltaDa.Riga < 0)
        return {0, -1};
    const auto [inizio, fine] = FTerminaleScelta::Ordina(v.SceltaDa, v.SceltaA);
    if (assoluta < inizio.Riga || assoluta > fine.Riga)
        return {0, -1};
    const int da = std::max(assoluta == inizio.Riga ? inizio.Colonna : 0, 0);
    const int a = std::min(assoluta == fine.Riga ? fine.Colonna : colonne - 1, colonne - 1);
    if (a < da)
        return {0, -1};
    return {da, a};
}

int FTerminaleRegistro::Cursore(const FTerminale& t, const FDisegnoVista& v, int linea)
{
    return v.Scorrimento == 0 && t.CursoreVisibile && !v.CursoreSpento && t.CursoreRiga == linea ? t.CursoreColonna
                                                                                                 : -1;
}

bool FTerminaleRegistro::Uguale(const FLinea& l, const FTerminaleRiga& riga, int n, int cursore,
                                std::pair<int, int> campata)
{
    // The cheap tests come first; the size test also keeps the loop below inside Celle.
    if (!l.Valida || l.Cursore != cursore || l.Campata != campata || static_cast<int>(l.Celle.size()) != n)
        return false;
    for (int i = 0; i < n; ++i)
        if (!(l.Celle[static_cast<std::size_t>(i)] == riga.Cella(i)))
            return false;
    // A cluster cell holds an index into its row: compare the text itself.
    for (const auto& [colonna, testo] : l.Grappoli)
        if (riga.Carattere(colonna) != testo)
            return false;
    return true;
}

std::pair<int, int> FTerminaleRegistro::Differenza(const FLinea& l, const FTerminaleRiga& riga, int n,
                                                   int cursore, std::pair<int, int> campata)
{
    int da = std::numeric_limits<int>::max();
    int a = -1;
    const auto segna = [&](int inizio, int fine) {
        if (fine < inizio || fine < 0)
            return; // nothing there (no cursor, no selection)
        da = std::min(da, std::max(inizio, 0));
        a = std::max(a, fine);
    };
    const int vecchie = static_cast<int>(l.Celle.size());
    const int comuni = std::min(vecchie, n);
    for (int i = 0; i < comuni; ++i)
        if (!(l.Celle[static_cast<std::size_t>(i)] == riga.Cella(i)))
            segna(i, i);
    segna(comuni, std::max(vecchie, n) - 1); // cells only one of the two has
    for (const auto& [colonna, testo] : l.Grappoli)
        if (colonna < comuni && riga.Carattere(colonna) != testo)
            segna(colonna, colonna);
    if (l.Cursore != cursore) {
        segna(l.Cursore, l.Cursore);
        segna(cursore, cursore);
    }
    if (l.Campata != campata) {
        segna(l.Campata.first, l.Campata.second);
        segna(campata.first, campata.second);
    }
    if (a < 0)
        return {0, -1};
    return {da, a};
}

std::vector<FTerminaleRegistro::FTratto> FTerminaleRegistro::Cambiate(const FTerminale& t, const FDisegnoVista& v,
                                                                     const FFirma& firma) const
{
    std::vector<FTratto> cambiate;
    const bool tutte = !firmaValida_ || !(firma == firma_) || static_cast<int>(linee_.size()) != t.Righe();
    const int storico = t.RigheStorico();
    const int colonne = t.Colonne();
    for (int i = 0; i < t.Righe(); ++i) {
        FTratto tratto{i, 0, colonne - 1};
        if (!tutte && linee_[static_cast<std::size_t>(i)].Valida) {
            const FLinea& l = linee_[static_cast<std::size_t>(i)];
            const int assoluta = storico + i - v.Scorrimento;
            const FTerminaleRiga& riga = FTerminaleScelta::RigaAssoluta(t, assoluta);
            const int n = std::min(riga.Lunghezza(), colonne);
            const int cursore = Cursore(t, v, i);
            const std::pair<int, int> campata = Campata(v, assoluta, colonne);
            if (Uguale(l, riga, n, cursore, campata))
                continue;
            const auto [da, a] = Differenza(l, riga, n, cursore, campata);
            if (da <= a) {
                tratto.Da = std::min(da, colonne - 1);
                tratto.A = std::min(a, colonne - 1);
            }
        }
        cambiate.push_back(tratto);
    }
    return cambiate;
}

bool FTerminaleRegistro::Come(const FTerminale& t, const FDisegnoVista& v, int i, int j) const
{
    const int assoluta = t.RigheStorico() + i - v.Scorrimento;
    const FTerminaleRiga& riga = FTerminaleScelta::RigaAssoluta(t, assoluta);
    return Uguale(linee_[static_cast<std::size_t>(j)], riga, std::min(riga.Lunghezza(), t.Colonne()),
                  Cursore(t, v, i), Campata(v, assoluta, t.Colonne()));
}

int FTerminaleRegistro::Salita(const FTerminale& t, const FDisegnoVista& v, const FFirma& firma) const
{
    const int righe = t.Righe();
    // Two neighbouring lines have to match and k stays below righe - 1, so three rows are the
    // least that can show a move.
    if (righe < 3 || !firmaValida_ || !(firma == firma_) || static_cast<int>(linee_.size()) != righe)
        return 0;
    // The two top lines still stand where they were drawn, so nothing is moved. This also settles
    // a blank screen, where many values of k would match.
    if (Come(t, v, 0, 0) && Come(t, v, 1, 1))
        return 0;
    // Whatever k is taken, the lines that still differ are drawn afterwards: a wrong guess costs time only.
    for (int k = 1; k < righe - 1; ++k)
        if (Come(t, v, 0, k) && Come(t, v, 1, k + 1))
            return k;
    return 0;
}

void FTerminaleRegistro::Sali(int k)
{
    const int righe = static_cast<int>(linee_.size());
    if (k <= 0)
        return;
    // Going upwards, each swap brings line i + k into place before it is needed again. With 5
    // lines and k = 2 the result is old 2, 3, 4, and the last two lines become invalid.
    for (int i = 0; i < righe; ++i) {
        if (i + k < righe)
            std::swap(linee_[static_cast<std::size_t>(i)], linee_[static_cast<std::size_t>(i + k)]);
        else
            linee_[static_cast<std::size_t>(i)].Valida = false;
    }
}

void FTerminaleRegistro::Disegnata(int linea, const FTerminaleLineaFoto& riga)
{
    if (linea < 0)
        return;
    if (static_cast<int>(linee_.size()) <= linea)
        linee_.resize(static_cast<std::size_t>(linea) + 1);
    FLinea& l = linee_[static_cast<std::size_t>(linea)];
    l.Valida = true;
    l.Cursore = riga.Cursore;
    l.Campata = riga.Campata;
    l.Celle = riga.Celle;
    l.Grappoli = riga.Grappoli;
}

void FTerminaleRegistro::Fine(const FFirma& firma, bool completa)
{
    if (completa) {
        firma_ = firma;
        firmaValida_ = true;
        // Drops records of rows beyond the current height; Cambiate and Salita compare this size
        // with the row count.
        linee_.resize(static_cast<std::size_t>(firma.Righe));
    } else if (!(firma == firma_)) {
        // Some lines were drawn in a state the others were not: draw them all next time.
        firmaValida_ = false;
    }
}

void FTerminaleRegistro::Dimentica()
{
    linee_.clear();
    firmaValida_ = false;
}

} // namespace FONDA::RENDER
