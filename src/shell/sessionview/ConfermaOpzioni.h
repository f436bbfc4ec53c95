#pragma once

#include "fui/dialogs/FAsync.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace Nivara {

// Before a connection written by the assistant connects with ssh options the assistant may not set, the user
// sees them, whole, and says whether to connect with them.
class ConfermaOpzioni {
public:
    ConfermaOpzioni() = delete;

    // Window-modal over the control's window (nothing blocks): true when the user chose to connect. Throws
    // std::logic_error when the control is not in a shown window.
    static FUI::FAsync<bool> Chiedi(QWidget* sopra, const QString& nome, const QStringList& opzioni);
    // The same for a local program the assistant wrote into a record: what runs, and in which folder.
    static FUI::FAsync<bool> ChiediProgramma(QWidget* sopra, const QString& nome, const QStringList& programma);
};

} // namespace Nivara
