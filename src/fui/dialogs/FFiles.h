#pragma once

#include "fui/dialogs/FAsync.h"

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace FUI {

// The platform's file pickers, opened window-modal over the control's window without blocking the UI thread
// and starting in the folder of the last file chosen in any picker (kept for the run, not in the settings).
// Without a shown window around the control: std::logic_error("FFiles: the control is not in a window yet").
// Filters are FFileFilter texts.
class FFiles {
public:
    FFiles() = delete;

    // The chosen local paths, empty when cancelled.
    static FAsync<QStringList> Open(QWidget* control, const QString& title, bool many,
                                    const QStringList& filters = QStringList());
    // The first chosen path, or none.
    static FAsync<std::optional<QString>> OpenAsync(QWidget* control, const QString& title,
                                                    const QStringList& filters = QStringList());
    // The chosen path, or none; asks before replacing a file; the first extension of the filters is added
    // to a name without one.
    static FAsync<std::optional<QString>> SaveAsync(QWidget* control, const QString& title,
                                                    const QString& suggestedName,
                                                    const QStringList& filters = QStringList());

    // Writes the text as UTF-8 without byte-order mark to path + ".tmp", then moves it over path; the folder
    // is made when missing, and a file replaced keeps its permissions. A failure leaves the old file intact
    // and throws std::runtime_error.
    static void WriteText(const QString& path, const QString& text);

    // The folder of the last chosen file (empty at start) and where the next picker starts.
    static QString RememberedFolder();
    static void SetRememberedFolder(const QString& folder);
    static QString StartFolder();
};

} // namespace FUI
