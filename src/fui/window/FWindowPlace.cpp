#include "fui/window/FWindowPlace.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace FUI {

namespace {
// A window manager's title bar and borders in device pixels, until the real frame is known.
constexpr int kGuessTitle = 32;
constexpr int kGuessBorder = 4;

QPointer<FWindowPlace> everywhere;

bool IsPlacedWindow(const QWidget* widget)
{
    if (!widget || !widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

bool Normal(const QWidget* window)
{
    return !(window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}
} // namespace

QRect FWindowPlace::Area(const QWidget* window, const QWidget* owner)
{
    const QScreen* screen = nullptr;
    if (owner && owner->isVisible())
        screen = owner->window()->screen();
    if (!screen && window)
        screen = QGuiApplication::screenAt(window->geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins FWindowPlace::Frame(const QWidget* window)
{
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    if (outer != inner)
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    // Offscreen and frameless windows get no frame; a window about to be framed gets the guess.
    if (window->windowFlags() & Qt::FramelessWindowHint || QGuiApplication::platformName() == "offscreen")
        return QMargins();
    const double ratio = std::max(1.0, window->devicePixelRatioF());
    const int title = static_cast<int>(std::ceil(kGuessTitle / ratio));
    const int border = static_cast<int>(std::ceil(kGuessBorder / ratio));
    return QMargins(border, title, border, border);
}

bool FWindowPlace::Fit(QWidget* window, const QWidget* owner)
{
    if (!window || !Normal(window))
        return false;
    if (!owner && window->parentWidget())
        owner = window->parentWidget()->window();
    const QRect area = Area(window, owner);
    if (area.isEmpty())
        return false;
    const QMargins frame = Frame(window);
    const QRect room = area.marginsRemoved(frame);

    const QSize before = window->size();
    const QSize fitted(std::max(window->minimumWidth(), std::min(before.width(), room.width())),
                       std::max(window->minimumHeight(), std::min(before.height(), room.height())));
    if (fitted != before)
        window->resize(fitted);

    // Once framed, pos() and move() are the frame's corner. Before, the frame is a guess around the
    // client area, and the place is set for the client, so that the title bar lands where it was planned.
    const bool framed = window->frameGeometry() != window->geometry();
    const QPoint start = framed ? window->frameGeometry().topLeft()
                                : window->geometry().topLeft() - QPoint(frame.left(), frame.top());
    QRect outer(start, fitted.grownBy(frame));
    const bool placed = window->testAttribute(Qt::WA_Moved);
    if (!placed || !area.contains(outer)) {
        const QRect around = owner && owner->isVisible() ? owner->window()->frameGeometry() : area;
        outer.moveTopLeft(around.topLeft() + QPoint((around.width() - outer.width()) / 2,
                                                    (around.height() - outer.height()) / 2));
    }
    // Inside the area; when it cannot fit, its top-left corner (the title bar) stays reachable.
    outer.moveLeft(std::max(area.left(), std::min(outer.left(), area.right() - outer.width() + 1)));
    outer.moveTop(std::max(area.top(), std::min(outer.top(), area.bottom() - outer.height() + 1)));
    if (outer.topLeft() != start) {
        if (framed)
            window->move(outer.topLeft());
        else
            window->setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), fitted));
    }
    return fitted.width() < before.width() || fitted.height() < before.height();
}

void FWindowPlace::Everywhere()
{
    if (everywhere || !qApp)
        return;
    everywhere = new FWindowPlace(qApp);
    qApp->installEventFilter(everywhere);
}

bool FWindowPlace::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (IsPlacedWindow(widget) && !event->spontaneous())
            Fit(widget);
    }
    return false;
}

} // namespace FUI
