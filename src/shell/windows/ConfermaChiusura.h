#pragma once

#include "fui/dialogs/FAsync.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace FONDA {
class FSettings;
}

namespace Nivara {

// Closing the window or a tab drops its live connections: the user is asked once first, with their names,
// unless they ticked "non chiederlo piu'" (stored false under Chiave; a record without the key asks).
class ConfermaChiusura {
public:
    ConfermaChiusura() = delete;

    static inline const QString Chiave = QStringLiteral("chiusura.chiedi");

    // Whether closing these connections needs the question: there are some and the setting asks.
    static bool DaChiedere(FONDA::FSettings& settings, const QStringList& connessioni);
    // "Chiudere 2 connessioni attive?" (or "1 connessione attiva").
    static QString Domanda(int quante);
    // The question over the control's window (window-modal, nothing blocks): true when the user chose to
    // close. A ticked check box on closing is stored and saved at once.
    static FUI::FAsync<bool> Chiedi(QWidget* sopra, FONDA::FSettings& settings, const QStringList& connessioni);
};

} // namespace Nivara
