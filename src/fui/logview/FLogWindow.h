#pragma once

#include <QPointer>
#include <QWidget>

namespace FUI {

class FLogView;

// The one log window of the program. Its close button only hides it, so that opening it again shows
// what it held; it really closes with its owner window or when the application quits.
class FLogWindow : public QWidget {
    Q_OBJECT

public:
    // Made on first use, and again after it really closed (UI thread only).
    static FLogWindow& Instance();
    // The window when there is one, without making it.
    static FLogWindow* Existing() { return instance_; }
    // Shows and activates the window, owned by the given window when there is one.
    static void Open(QWidget* owner = nullptr);

    FLogView& View() const { return *view_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Escape closes it (hides it, as the close button does).
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FLogWindow();
    void SetOwner(QWidget* owner);
    void ReallyClose();

    FLogView* view_ = nullptr;
    QPointer<QWidget> owner_;
    bool closing_ = false;

    static QPointer<FLogWindow> instance_;
};

} // namespace FUI
