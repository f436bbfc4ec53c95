#include "fui/window/FTitleBar.h"

#include "fui/kit/FAva.h"
#include "fui/kit/FContentButton.h"
#include "fui/kit/FPathIcon.h"
#include "fui/kit/FStack.h"
#include "fui/lang/FLang.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace FUI {

namespace {

const char* const kRole = "titleRole";
const char* const kWasHidden = "fuiWasHidden";
constexpr int kSpacer = 78;
constexpr int kIconLabelWidth = 64;

// The focus policy is the catch-all: a custom widget that accepts focus counts as input although
// its class is not listed. Buttons match by class, so one with Qt::NoFocus still counts.
bool TakesInput(const QWidget* w)
{
    return w->inherits("QAbstractButton") || w->inherits("QMenuBar") || w->inherits("QMenu") ||
           w->inherits("QLineEdit") || w->inherits("QTextEdit") || w->inherits("QPlainTextEdit") ||
           w->inherits("QComboBox") || w->inherits("QAbstractItemView") || w->inherits("QAbstractSpinBox") ||
           w->inherits("QAbstractSlider") || w->inherits("QTabBar") || w->focusPolicy() != Qt::NoFocus;
}

QString Text(const char* key, const char* fallback)
{
    return FLang::T(QString::fromLatin1(key), QString::fromLatin1(fallback));
}

// The system's window buttons sit over the window's content only where the content reaches into the frame;
// with Qt 6.4 the frame stays on every platform, so the system draws them in its own frame.
constexpr bool kButtonsOverContent = false;

} // namespace

FTitleBar::FTitleBar(QWidget* window, const QString& backgroundKey, const QString& borderKey, int height)
    : window_(window)
{
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    SetBorderThickness(QMargins(0, 0, 0, 1));
    FAva::Resource(this, "background", backgroundKey);
    FAva::Resource(this, "borderBrush", borderKey);
    SetRole(this, FTitleRole::TitleBar);

    auto* dock = new QWidget();
    dock->setObjectName(QStringLiteral("titleDock"));
    auto* row = new QHBoxLayout(dock);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    spacer_ = new QWidget();
    spacer_->setFixedWidth(kSpacer);
    spacer_->setVisible(kButtonsOverContent);
    row->addWidget(spacer_);

    left_ = new FStack(Qt::Horizontal, 2);
    left_->SetItemAlignment(Qt::AlignVCenter);
    left_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FAva::Margin(left_, 6, 0, 0, 0);
    FStack::Insert(row, -1, left_);
    row->setStretchFactor(left_, 1);
    left_->installEventFilter(this);

    right_ = new FStack(Qt::Horizontal, 2);
    right_->SetItemAlignment(Qt::AlignVCenter);
    FAva::Margin(right_, 0, 0, 6, 0);
    FStack::Insert(row, -1, right_);
    right_->installEventFilter(this);

    captions_ = new QWidget();
    auto* captionRow = new QHBoxLayout(captions_);
    captionRow->setContentsMargins(0, 0, 0, 0);
    captionRow->setSpacing(0);
    minimize_ = Caption(QStringLiteral("M6 12 H18"), Text("fui.minimize", "Minimize"), FTitleRole::Minimize);
    maximize_ = Caption(MaximizePath, Text("fui.maximize", "Maximize"), FTitleRole::Maximize);
    close_ = Caption(QStringLiteral("M6 6 L18 18 M18 6 L6 18"), Text("fui.close", "Close"), FTitleRole::Close);
    maximizeIcon_ = qobject_cast<FPathIcon*>(static_cast<FContentButton*>(maximize_)->Content());
    close_->setStyleSheet(close_->styleSheet() + QStringLiteral(" QPushButton:hover { background: #c42b1c; }"
                                                                " QPushButton:pressed { background: #b22a1c; }"));
    close_->setAttribute(Qt::WA_Hover);
    close_->installEventFilter(this);
    captionRow->addWidget(minimize_);
    captionRow->addWidget(maximize_);
    captionRow->addWidget(close_);
    captions_->setVisible(kButtonsOverContent);
    row->addWidget(captions_);

    connect(minimize_, &QPushButton::clicked, this, [this] {
        if (window_)
            window_->showMinimized();
    });
    connect(maximize_, &QPushButton::clicked, this, &FTitleBar::ToggleMaximized);
    connect(close_, &QPushButton::clicked, this, [this] {
        if (window_)
            window_->close();
    });

    SetChild(dock);
    if (window_)
        window_->installEventFilter(this);
    UpdateMaximize();
}

QPushButton* FTitleBar::Caption(const QString& path, const QString& tooltip, FTitleRole role)
{
    auto* button = new FContentButton();
    auto* icon = new FPathIcon(path, 14, 1.4);
    button->SetContent(icon);
    button->setFixedWidth(46);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // A click on a caption button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton, QPushButton:hover, QPushButton:pressed, QPushButton:disabled"
                                         " { background: transparent; border: 0px; border-radius: 0px;"
                                         " padding: 0px; }"));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    SetRole(button, role);
    return button;
}

FTitleBar* FTitleBar::Left(const QList<QWidget*>& controls)
{
    for (QWidget* control : controls) {
        if (!control)
            continue;
        left_->Add(control);
        Interactive(control);
        // Records the starting state before the filter is installed, so that eventFilter can tell
        // a real change of the control's own visibility from other Show and Hide events.
        control->setProperty(kWasHidden, control->isHidden());
        control->installEventFilter(this);
    }
    ScheduleMeasure();
    return this;
}

FTitleBar* FTitleBar::Right(const QList<QWidget*>& controls)
{
    for (QWidget* control : controls) {
        if (!control)
            continue;
        right_->Add(control);
        Interactive(control);
    }
    return this;
}

QWidget* FTitleBar::Interactive(QWidget* control)
{
    if (!control)
        return control;
    // Tested before descending, so a combo box or spin box is marked as a whole and its inner line
    // edit gets no role here.
    if (TakesInput(control)) {
        SetRole(control, FTitleRole::Interactive);
        return control;
    }
    if (auto* box = qobject_cast<FBox*>(control)) {
        // A null child ends at the check at the top of this method.
        Interactive(box->Child());
        return control;
    }
    for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        Interactive(child);
    return control;
}

FTitleRole FTitleBar::Role(const QWidget* control)
{
    // A control without the property yields an invalid QVariant, whose toInt() is 0, which is
    // None.
    return control ? static_cast<FTitleRole>(control->property(kRole).toInt()) : FTitleRole::None;
}

void FTitleBar::SetRole(QWidget* control, FTitleRole role)
{
    if (control)
        control->setProperty(kRole, static_cast<int>(role));
}

void FTitleBar::SetCompactAllowed(bool allowed)
{
    compactAllowed_ = allowed;
    // Forbidding compact mode brings the labels back at once; allowing it takes effect with the
    // queued measurement.
    if (!allowed && compact_)
        SetCompact(false);
    ScheduleMeasure();
}

void FTitleBar::ScheduleMeasure()
{
    // Several requests within one pass of the event loop collapse into a single measurement, made
    // after pending layout work had a chance to run. With the bar as the timer's context, the
    // callback is dropped if the bar is destroyed first.
    if (measurePending_)
        return;
    measurePending_ = true;
    QTimer::singleShot(0, this, [this] {
        measurePending_ = false;
        Measure();
    });
}

double FTitleBar::LeftNeeded() const
{
    double needed = 0;
    int visible = 0;
    for (QWidget* control : left_->Items()) {
        if (control->isHidden())
            continue;
        const QMargins margin = FAva::MarginOf(control);
        needed += control->sizeHint().width() + margin.left() + margin.right();
        ++visible;
    }
    if (visible > 1)
        needed += left_->Spacing() * (visible - 1);
    return needed;
}

void FTitleBar::GiveWayOnTheRight()
{
    // The left content (a menu bar) comes first: when both do not fit, the right panel gets what is left
    // rather than folding the menus away, and goes when even its smallest size does not fit (its controls
    // would overlap). The two share what the row gives them (no spacing between them).
    const int shared = left_->width() + (right_->isHidden() ? 0 : right_->width());
    const int room = shared - left_->sizeHint().width();
    const bool fits = room >= right_->minimumSizeHint().width();
    const int limit = room >= right_->sizeHint().width() ? QWIDGETSIZE_MAX : std::max(0, room);
    if (right_->maximumWidth() != limit)
        right_->setMaximumWidth(limit);
    if (right_->isHidden() == fits)
        right_->setVisible(fits);
}

void FTitleBar::Measure()
{
    if (measuring_)
        return;
    GiveWayOnTheRight();
    const double needed = LeftNeeded();
    const double width = left_->width();
    if (!compact_ && compactAllowed_ && needed > width + 0.5) {
        compactWidth_ = needed;
        SetCompact(true);
    } else if (compact_ && width >= compactWidth_) {
        SetCompact(false);
    }
}

void FTitleBar::SetCompact(bool compact)
{
    if (compact_ == compact)
        return;
    compact_ = compact;
    // Mutes the visibility branch of eventFilter while labels change. A label that is itself one
    // of the Left controls would otherwise report its hiding there and end compact mode at once.
    measuring_ = true;
    for (QLabel* label : left_->findChildren<QLabel*>()) {
        if (!FAva::HasClass(label, QStringLiteral("iconlabel")))
            continue;
        label->setVisible(!compact);
        // Finds the nearest button around the label and releases its minimum width, which would
        // otherwise keep the button wide without its text. Leaving compact mode sets the minimum
        // to 64 again.
        for (QWidget* up = label->parentWidget(); up && up != left_; up = up->parentWidget())
            if (qobject_cast<QAbstractButton*>(up)) {
                up->setMinimumWidth(compact ? 0 : kIconLabelWidth);
                break;
            }
    }
    measuring_ = false;
    // Raised after the flag is cleared, so a slot may call Measure and get a real measurement.
    emit CompactChanged(compact);
}

void FTitleBar::UpdateMaximize()
{
    const bool maximized = window_ && window_->isMaximized();
    const QString tip = maximized ? Text("fui.restore", "Restore") : Text("fui.maximize", "Maximize");
    if (maximizeIcon_)
        maximizeIcon_->SetPath(maximized ? RestorePath : MaximizePath);
    maximize_->setToolTip(tip);
    maximize_->setAccessibleName(tip);
}

void FTitleBar::ToggleMaximized()
{
    if (!window_)
        return;
    if (window_->isMaximized())
        window_->showNormal();
    else
        window_->showMaximized();
}

bool FTitleBar::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == window_) {
        if (type == QEvent::WindowStateChange)
            UpdateMaximize();
    } else if (watched == left_ || watched == right_) {
        if (type == QEvent::Resize || type == QEvent::LayoutRequest)
            ScheduleMeasure();
    } else if (watched == close_) {
        // The close button turns red under the pointer; its icon turns white with it.
        auto* icon = qobject_cast<FPathIcon*>(static_cast<FContentButton*>(close_)->Content());
        if (icon && (type == QEvent::Enter || type == QEvent::HoverEnter))
            icon->SetStroke(Qt::white);
        else if (icon && (type == QEvent::Leave || type == QEvent::HoverLeave))
            icon->SetStroke(QColor());
    } else if ((type == QEvent::Show || type == QEvent::Hide) && !measuring_) {
        auto* control = static_cast<QWidget*>(watched);
        const bool hidden = control->isHidden();
        if (control->property(kWasHidden).toBool() != hidden) {
            control->setProperty(kWasHidden, hidden);
            if (compact_)
                SetCompact(false);
            ScheduleMeasure();
        }
    }
    return FBox::eventFilter(watched, event);
}

void FTitleBar::mousePressEvent(QMouseEvent* event)
{
    // A press arrives here when the child under the pointer did not accept it, which is how a
    // plain label can still drag the window.
    if (event->button() != Qt::LeftButton || !window_) {
        FBox::mousePressEvent(event);
        return;
    }
    // The platform moves the window (with its own snapping) where it can.
    if (QWindow* handle = window_->windowHandle())
        handle->startSystemMove();
    event->accept();
}

void FTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        ToggleMaximized();
        event->accept();
        return;
    }
    FBox::mouseDoubleClickEvent(event);
}

void FTitleBar::resizeEvent(QResizeEvent* event)
{
    FBox::resizeEvent(event);
    ScheduleMeasure();
}

} // namespace FUI
