#pragma once

#include "fui/dialogs/FAsync.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <utility>

class QComboBox;
class QLabel;

namespace FONDA {
class FSettings;
}

namespace Nivara {

// The dialog that picks the two saved connections of a bridge: side A and side B. "Apri il ponte"
// closes it with the two names (A, B) once they are chosen and different; "Annulla" with none.
class FinestraPonte : public QDialog {
    Q_OBJECT
public:
    explicit FinestraPonte(FONDA::FSettings& settings, QWidget* parent = nullptr);

    // Builds the dialog over the window that holds the control and opens it modal there, without
    // blocking the UI thread; completes with the result once it has closed, and the dialog is deleted
    // after that. Throws std::logic_error("FinestraPonte: the control is not in a window yet") without one.
    static FUI::FAsync<std::optional<std::pair<QString, QString>>> Apri(QWidget* control, FONDA::FSettings& settings);
    // Opens this dialog modal over its parent (application-wide without one); completes when it closed.
    FUI::FAsync<std::optional<std::pair<QString, QString>>> Apri();

    const std::optional<std::pair<QString, QString>>& Risultato() const { return risultato_; }
    QComboBox* LatoA() const { return latoA_; }
    QComboBox* LatoB() const { return latoB_; }
    QString Errore() const;

    // "Apri il ponte": checks the choice and closes with it, or writes why not on the error line.
    void ApriIlPonte();

private:
    QComboBox* latoA_ = nullptr;
    QComboBox* latoB_ = nullptr;
    QLabel* errore_ = nullptr;
    std::optional<std::pair<QString, QString>> risultato_;
    FUI::FAsync<std::optional<std::pair<QString, QString>>> chiusa_;
};

} // namespace Nivara
