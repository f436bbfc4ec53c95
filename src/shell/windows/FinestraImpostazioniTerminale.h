#pragma once

// The controls of the settings window's terminal card (FinestraImpostazioniTerminale.cpp), known to the
// window's own file only so that it can own them.

#include "shell/session/PreferenzeTerminale.h"
#include "shell/windows/FinestraImpostazioni.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

namespace Nivara {

struct FinestraImpostazioni::ControlliTerminale {
    PreferenzeTerminale Caricate; // as shown when the window opened: only what changed is written
    QComboBox* Famiglia = nullptr;
    QSpinBox* Corpo = nullptr;
    QDoubleSpinBox* Interlinea = nullptr;
    QSpinBox* Storico = nullptr;
    QComboBox* Cursore = nullptr;
    QCheckBox* Lampeggio = nullptr;
    QComboBox* Colori = nullptr;
    QCheckBox* CopiaSelezione = nullptr;
    QCheckBox* ChiediIncolla = nullptr;
    QCheckBox* Campanella = nullptr;
    QCheckBox* Attivita = nullptr;
    QCheckBox* F2 = nullptr;
    QCheckBox* F5 = nullptr;
    QCheckBox* F12 = nullptr;
    QCheckBox* CtrlShiftT = nullptr;
};

} // namespace Nivara
