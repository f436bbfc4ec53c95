/*
 * Finds a terminal colour theme by name, copies its colours into a terminal model and publishes
 * its accent for the windows, with the program's own accent where the theme names none.
 */
#include "shell/look/TemiColori.h"

#include "fui/themes/FResources.h"
#include "fui/themes/FTheme.h"
#include "terminal/model/FTerminale.h"

#include <QApplication>

#include <QColor>

#include <mutex>

namespace Nivara {

const TemaColori& TemiColori::Trova(const QString& nome)
{
    return Trova(nome, FUI::FTheme::IsDark());
}

const TemaColori& TemiColori::Trova(const QString& nome, bool finestraScura)
{
    // The result refers into this list, which must hold at least two themes for the fallback
    // below.
    const std::vector<TemaColori>& temi = Tutti();
    for (const TemaColori& tema : temi) {
        if (tema.Nome.compare(nome, Qt::CaseInsensitive) == 0)
            return tema;
    }
    // "Scuro" and "Chiaro" lead the list.
    return finestraScura ? temi[0] : temi[1];
}

void TemiColori::Applica(FONDA::RENDER::FTerminale& modello, const TemaColori& tema)
{
    // Held across all the writes, so that other holders of the lock do not see new default colours
    // with an old palette.
    std::lock_guard blocco(modello.Blocco);
    modello.ColoreTesto = tema.Testo;
    modello.ColoreSfondo = tema.Sfondo;
    for (std::size_t i = 0; i < tema.Ansi.size(); ++i)
        modello.Tavolozza[i] = tema.Ansi[i];
}

QString TemiColori::AccentoChiaro(const TemaColori& tema)
{
    return tema.AccentoChiaro.value_or(AccentoChiaroDiSerie);
}

QString TemiColori::AccentoScuro(const TemaColori& tema)
{
    return tema.AccentoScuro.value_or(AccentoScuroDiSerie);
}

void TemiColori::Accento(const TemaColori& tema, QApplication* applicazione)
{
    // The cast gives null for a plain QCoreApplication as well as for no application.
    if (!applicazione)
        applicazione = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!applicazione)
        return; // no windows to colour
    // The kit builds the light and the dark palette from this one resource.
    FUI::FResources::App().Set(FUI::FResources::AccentKey, QColor(AccentoChiaro(tema)), QColor(AccentoScuro(tema)));
}

} // namespace Nivara
