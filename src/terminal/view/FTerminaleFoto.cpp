#include "terminal/view/FTerminaleFoto.h"

#include "terminal/view/FTerminalePittore.h"
#include "terminal/view/FTerminaleRegistro.h"
#include "terminal/view/FTerminaleScelta.h"

#include <algorithm>
#include <cmath>

namespace FONDA::RENDER {

QString FTerminaleLineaFoto::Carattere(int i) const
{
    const FTerminaleCella c = Cella(i);
    if (c.Grappolo()) {
        for (const auto& [colonna, testo] : Grappoli)
            if (colonna == i)
                return testo;
        return QString();
    }
    if (c.EVuota())
        return QString();
    return TestoDiCodice(c.CodicePunto());
}

void FTerminaleLineaFoto::Copia(const FTerminaleRiga& riga, int n)
{
    Celle.resize(static_cast<std::size_t>(n));
    Grappoli.clear();
    for (int i = 0; i < n; ++i) {
        const FTerminaleCella c = riga.Cella(i);
        Celle[static_cast<std::size_t>(i)] = c;
        if (c.Grappolo())
            Grappoli.emplace_back(i, riga.Carattere(i));
    }
    Presente = true;
}

bool FTerminaleFoto::Esposta(const FDisegnoVista& v, double altezza, int i)
{
    const double y = v.Margine + i * altezza;
    if (!v.Regione.isEmpty()) {
        // The whole pixel rows the line touches: a row it shares with its neighbour is painted for both.
        const int alto = static_cast<int>(std::floor(y));
        const int basso = static_cast<int>(std::ceil(y + altezza));
        const int largo = std::max(1, static_cast<int>(std::ceil(v.Area.right())));
        return v.Regione.intersects(QRect(0, alto, largo, std::max(1, basso - alto)));
    }
    return !(y + altezza <= v.Esposta.top() || y >= v.Esposta.bottom());
}

bool FTerminaleFoto::Copre(const FDisegnoVista& v, double altezza)
{
    // This pass only checks; nothing is dropped until all exposed lines are known to be present,
    // so a false result leaves the copy as it was.
    for (int i = 0; i < Righe; ++i)
        if (Esposta(v, altezza, i) && !Linee[static_cast<std::size_t>(i)].Presente)
            return false;
    for (int i = 0; i < Righe; ++i) {
        FTerminaleLineaFoto& l = Linee[static_cast<std::size_t>(i)];
        if (!l.Presente || Esposta(v, altezza, i))
            continue;
        // The cursor's line is saved before it is dropped, because the painter falls back on
        // RigaCursore when that line is not present.
        if (i == CursoreRiga)
            RigaCursore = l;
        l.Presente = false;
    }
    return true;
}

void FTerminaleFoto::Trovate(FTerminaleLineaFoto& l, const FTerminaleRiga& riga, const FDisegnoVista& v,
                             int assoluta)
{
    l.Trovate.clear();
    l.Attuale = -1;
    if (!v.Ricerca || !v.Ricerca->Attiva())
        return;
    trovate_.clear();
    v.Ricerca->InRiga(riga, assoluta, trovate_);
    for (const FTerminaleRicerca::FTrovata& f : trovate_) {
        if (f.Colonna >= Colonne)
            break;
        l.Trovate.emplace_back(f.Colonna, std::min(f.Colonna + f.Celle, Colonne) - 1);
        if (f == v.Attuale)
            l.Attuale = f.Colonna;
    }
}

void FTerminaleFoto::Prendi(const FTerminale& t, const FDisegnoVista& v, double altezza)
{
    Colonne = t.Colonne();
    Righe = t.Righe();
    SchermoInverso = t.SchermoInverso;
    ColoreTesto = t.ColoreTesto;
    ColoreSfondo = t.ColoreSfondo;
    Tavolozza = t.Tavolozza;
    CursoreVisibile = t.CursoreVisibile && !v.CursoreSpento;
    CursoreRiga = t.CursoreRiga;
    CursoreColonna = t.CursoreColonna;
    FormaCursore = t.FormaCursore != 0 ? t.FormaCursore : v.FormaPredefinita;

    Linee.resize(static_cast<std::size_t>(Righe));
    const int storico = t.RigheStorico();
    for (int i = 0; i < Righe; ++i) {
        FTerminaleLineaFoto& l = Linee[static_cast<std::size_t>(i)];
        if (!Esposta(v, altezza, i)) {
            l.Presente = false;
            continue;
        }
        const int assoluta = storico + i - v.Scorrimento;
        const FTerminaleRiga& riga = FTerminaleScelta::RigaAssoluta(t, assoluta);
        l.Copia(riga, std::min(riga.Lunghezza(), Colonne));
        l.Cursore = FTerminaleRegistro::Cursore(t, v, i);
        l.Campata = FTerminaleRegistro::Campata(v, assoluta, Colonne);
        Trovate(l, riga, v, assoluta);
    }

    RigaCursore.Presente = false;
    if (v.Scorrimento == 0 && CursoreVisibile && CursoreRiga >= 0 && CursoreRiga < Righe && CursoreColonna >= 0 &&
        CursoreColonna < Colonne && !Linee[static_cast<std::size_t>(CursoreRiga)].Presente) {
        const FTerminaleRiga& riga = t.Schermo().Riga(CursoreRiga);
        RigaCursore.Copia(riga, std::min(riga.Lunghezza(), Colonne));
    }
}

} // namespace FONDA::RENDER
