#include "fui/window/FWindowMemory.h"

#include "fonda/settings/FSettings.h"
#include "fui/log/FLog.h"
#include "fui/window/FWindowPlace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <climits>
#include <cmath>

namespace FUI {

namespace {
constexpr int kMissing = INT_MIN;
constexpr int kStripWidth = 100;
constexpr int kStripHeight = 30;

// Caps before rounding, so a huge stored number such as 1e12 becomes QWIDGETSIZE_MAX instead of
// overflowing the int. Restore has already turned away infinities and NaN.
int Whole(double v)
{
    return static_cast<int>(std::lround(std::min(v, static_cast<double>(QWIDGETSIZE_MAX))));
}
} // namespace

FWindowMemory* FWindowMemory::Remember(FONDA::FSettings& settings, QWidget* window, const QString& prefix)
{
    if (!window)
        throw std::invalid_argument("FWindowMemory: no window");
    return new FWindowMemory(settings, window, prefix);
}

FWindowMemory::FWindowMemory(FONDA::FSettings& settings, QWidget* window, const QString& prefix)
    : QObject(window), settings_(settings), window_(window), prefix_(prefix)
{
    // Restoring before the filter is installed keeps its own move and resize from being written
    // back.
    Restore();
    window_->installEventFilter(this);
}

void FWindowMemory::Restore()
{
    const QString width = prefix_ + ".width", height = prefix_ + ".height";
    if (settings_.Contains(width) && settings_.Contains(height)) {
        const double w = settings_.GetDouble(width, 0);
        const double h = settings_.GetDouble(height, 0);
        if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) {
            window_->resize(Whole(w), Whole(h));
            restored_ = window_->size();
        }
    }
    const QString x = prefix_ + ".x", y = prefix_ + ".y";
    if (settings_.Contains(x) && settings_.Contains(y)) {
        // A value that is no integer counts as missing (the store has logged it).
        const int px = settings_.GetInt(x, kMissing);
        const int py = settings_.GetInt(y, kMissing);
        if (px != kMissing && py != kMissing) {
            // An explicit position: the window manager does not place it.
            window_->move(px, py);
            positionRestored_ = true;
        }
    }
    const QString maximized = prefix_ + ".maximized";
    if (settings_.Contains(maximized) && settings_.GetBool(maximized, false))
        window_->setWindowState(window_->windowState() | Qt::WindowMaximized);
}

void FWindowMemory::Fitting(const std::function<void()>& change)
{
    const bool was = fitting_;
    fitting_ = true;
    change();
    fitting_ = was;
    sizeFitted_ = sizeFitted_ || Shrunk();
}

bool FWindowMemory::Shrunk() const
{
    return restored_.isValid() && (window_->width() < restored_.width() || window_->height() < restored_.height());
}

// Keeps the size and position of a maximized, minimized or full-screen window from replacing the
// stored normal geometry.
bool FWindowMemory::Normal() const
{
    return window_->isVisible() &&
           !(window_->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

bool FWindowMemory::Visible(const QPoint& topLeft)
{
    const QRect strip(topLeft, QSize(kStripWidth, kStripHeight));
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        // On an area covering x from 0 to 1919, a corner at 1820 leaves exactly 100 and passes,
        // while 1821 leaves 99 and fails. The strip's height is not tested.
        if (area.contains(topLeft) && strip.intersected(area).width() == kStripWidth)
            return true;
    }
    return false;
}

QPoint FWindowMemory::Centred(const QSize& size)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (!screen)
        return QPoint(0, 0);
    const QRect area = screen->availableGeometry();
    // For an 800 × 600 window in a 1920 × 1040 area at the origin this gives (560, 220).
    return QPoint(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

bool FWindowMemory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        if (!opened_) {
            // Before the recording starts: a size the screen forced is not the user's, so the stored one
            // stays for a larger screen (or another scale) at the next start.
            FWindowPlace::Fit(window_);
            sizeFitted_ = Shrunk();
            opened_ = true;
        }
        break;
    case QEvent::Move:
        if (opened_ && !fitting_ && Normal()) {
            settings_.Change(prefix_ + ".x", window_->pos().x());
            settings_.Change(prefix_ + ".y", window_->pos().y());
        }
        break;
    case QEvent::Resize:
        if (opened_ && !fitting_ && Normal()) {
            sizeFitted_ = false;
            settings_.Change(prefix_ + ".width", window_->width());
            settings_.Change(prefix_ + ".height", window_->height());
        }
        break;
    case QEvent::Close:
        // The window itself may still refuse to close: what counts is the hiding that follows at once.
        closing_ = true;
        closingMaximized_ = window_->isMaximized();
        QTimer::singleShot(0, this, [this] { closing_ = false; });
        break;
    case QEvent::Hide:
        if (closing_) {
            closing_ = false;
            settings_.Change(prefix_ + ".maximized", closingMaximized_);
            try {
                settings_.Save();
            } catch (const std::exception& failure) {
                FLog::Warning("impostazioni non salvate: " + QString::fromUtf8(failure.what()));
            }
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace FUI
