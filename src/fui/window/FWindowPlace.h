#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

namespace FUI {

// Where windows and dialogs open: wholly inside the working area of their screen (title bar included),
// centred on their owner when they have one, sized down to fit when the screen is small. One rule for every
// window of the program: Everywhere() applies it to each window and dialog as it is shown.
class FWindowPlace : public QObject {
    Q_OBJECT
public:
    // The working area of the owner's screen, else of the screen under the window, else the primary one.
    static QRect Area(const QWidget* window, const QWidget* owner = nullptr);
    // The window's frame around its client area; before the window manager framed it, a title bar's guess.
    static QMargins Frame(const QWidget* window);
    // Fits the window into the area: too big → as large as the area allows (never below its minimum size);
    // an explicitly placed window that lies wholly inside stays where it is; any other goes centred on the
    // owner (its parent's window when not given) or on the area, and its frame is kept inside. True when the
    // size had to shrink.
    static bool Fit(QWidget* window, const QWidget* owner = nullptr);
    // From now on every window and dialog of the application is fitted as it is shown (popups, menus and
    // tooltips are not). Idempotent.
    static void Everywhere();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace FUI
