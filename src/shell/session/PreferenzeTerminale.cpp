#include "shell/session/PreferenzeTerminale.h"

#include "fonda/settings/FSettings.h"

#include <QVariant>

#include <algorithm>
#include <cmath>

namespace Nivara {

namespace {

const QString Forme[] = {QStringLiteral("blocco"), QStringLiteral("sottolineato"), QStringLiteral("barra")};

} // namespace

QString PreferenzeTerminale::NomeCursore(Cursore forma)
{
    return Forme[static_cast<int>(forma)];
}

int PreferenzeTerminale::CodiceCursore() const
{
    const int stabile = 2 + 2 * static_cast<int>(FormaCursore); // 2 block, 4 underline, 6 bar
    return Lampeggio ? stabile - 1 : stabile;
}

PreferenzeTerminale PreferenzeTerminale::Leggi(FONDA::FSettings& settings)
{
    PreferenzeTerminale p;
    const auto testo = [&settings](const QString& chiave, const QString& predefinito) {
        return settings.Contains(chiave) ? settings.GetString(chiave, predefinito) : predefinito;
    };
    const auto vero = [&settings](const QString& chiave, bool predefinito) {
        return settings.Contains(chiave) ? settings.GetBool(chiave, predefinito) : predefinito;
    };
    p.Famiglia = testo(ChiaveFamiglia, {}).trimmed();
    if (settings.Contains(ChiaveCorpo)) {
        // Stored by the font size keys as a whole number, by hand maybe as anything.
        const double corpo = settings.GetDouble(ChiaveCorpo, CorpoDiSerie);
        p.Corpo = std::isfinite(corpo) ? static_cast<int>(std::lround(std::clamp<double>(corpo, CorpoMinimo,
                                                                                          CorpoMassimo)))
                                       : CorpoDiSerie;
    }
    if (settings.Contains(ChiaveInterlinea)) {
        const double interlinea = settings.GetDouble(ChiaveInterlinea, 1.0);
        p.Interlinea = std::isfinite(interlinea) ? std::clamp(interlinea, InterlineaMinima, InterlineaMassima) : 1.0;
    }
    if (settings.Contains(ChiaveStorico))
        p.Storico = std::clamp(settings.GetInt(ChiaveStorico, StoricoDiSerie), StoricoMinimo, StoricoMassimo);
    const QString forma = testo(ChiaveCursore, Forme[0]).trimmed();
    for (int i = 0; i < 3; ++i)
        if (forma.compare(Forme[i], Qt::CaseInsensitive) == 0)
            p.FormaCursore = static_cast<Cursore>(i);
    p.Lampeggio = vero(ChiaveLampeggio, p.Lampeggio);
    p.Colori = testo(ChiaveColori, {});
    p.CopiaSelezione = vero(ChiaveCopiaSelezione, p.CopiaSelezione);
    p.ChiediIncolla = vero(ChiaveChiediIncolla, p.ChiediIncolla);
    p.Campanella = vero(ChiaveCampanella, p.Campanella);
    p.Attivita = vero(ChiaveAttivita, p.Attivita);
    p.F2 = vero(ChiaveF2, p.F2);
    p.F5 = vero(ChiaveF5, p.F5);
    p.F12 = vero(ChiaveF12, p.F12);
    p.CtrlShiftTShell = testo(ChiaveCtrlShiftT, NuovoTerminale).trimmed().compare(NuovaShell, Qt::CaseInsensitive) == 0;
    return p;
}

void PreferenzeTerminale::Scrivi(FONDA::FSettings& settings, const PreferenzeTerminale& prima) const
{
    const auto metti = [&settings](const QString& chiave, const auto& ora, const auto& allora, const QVariant& valore) {
        if (ora != allora)
            settings.Change(chiave, valore);
    };
    metti(ChiaveFamiglia, Famiglia, prima.Famiglia, Famiglia);
    metti(ChiaveCorpo, Corpo, prima.Corpo, std::clamp(Corpo, CorpoMinimo, CorpoMassimo));
    // Tenths are as fine as a spacing needs, and read back as written.
    metti(ChiaveInterlinea, Interlinea, prima.Interlinea,
          std::round(std::clamp(Interlinea, InterlineaMinima, InterlineaMassima) * 10) / 10);
    metti(ChiaveStorico, Storico, prima.Storico, std::clamp(Storico, StoricoMinimo, StoricoMassimo));
    metti(ChiaveCursore, FormaCursore, prima.FormaCursore, NomeCursore(FormaCursore));
    metti(ChiaveLampeggio, Lampeggio, prima.Lampeggio, Lampeggio);
    if (!Colori.isEmpty())
        metti(ChiaveColori, Colori, prima.Colori, Colori);
    metti(ChiaveCopiaSelezione, CopiaSelezione, prima.CopiaSelezione, CopiaSelezione);
    metti(ChiaveChiediIncolla, ChiediIncolla, prima.ChiediIncolla, ChiediIncolla);
    metti(ChiaveCampanella, Campanella, prima.Campanella, Campanella);
    metti(ChiaveAttivita, Attivita, prima.Attivita, Attivita);
    metti(ChiaveF2, F2, prima.F2, F2);
    metti(ChiaveF5, F5, prima.F5, F5);
    metti(ChiaveF12, F12, prima.F12, F12);
    metti(ChiaveCtrlShiftT, CtrlShiftTShell, prima.CtrlShiftTShell, CtrlShiftTShell ? NuovaShell : NuovoTerminale);
}

void PreferenzeTerminale::Annuncia()
{
    emit AvvisoPreferenze::Istanza().Cambiate();
}

AvvisoPreferenze& AvvisoPreferenze::Istanza()
{
    static AvvisoPreferenze avviso;
    return avviso;
}

} // namespace Nivara
