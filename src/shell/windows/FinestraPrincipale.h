#pragma once

#include <QMainWindow>
#include <QString>

class QTabWidget;

namespace FONDA {
class FSettings;
}

namespace Nivara {

// The program's one main window. It holds the terminal tabs and, on close,
// stores its position and size and saves the settings.
class FinestraPrincipale : public QMainWindow {
    Q_OBJECT
public:
    explicit FinestraPrincipale(FONDA::FSettings& settings, QWidget* parent = nullptr);

    // The program's own version, "major.minor.patch", or empty when the build carries none.
    static QString Versione();

    bool Chiusura() const { return chiusura_; }

    // Keeps the window on a screen: too big → 75 % of the working area (at most
    // 1100 × 700) and centred; partly outside → centred.
    void DentroLoSchermo();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CostruisciMenu();
    void RipristinaPosizione();
    void Centra();

    FONDA::FSettings& settings_;
    QTabWidget* schede_ = nullptr;
    bool chiusura_ = false;
    bool aperta_ = false;
};

} // namespace Nivara
