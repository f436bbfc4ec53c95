#pragma once

#include "fui/kit/FBox.h"

#include <QList>
#include <QString>

class QPushButton;

namespace FUI {

class FPathIcon;
class FStack;

// What a part of the title area does for the window frame (dynamic property "titleRole" on the control).
enum class FTitleRole { None = 0, TitleBar, Minimize, Maximize, Close, Interactive };

// The title area of a window: the application's own controls at the left and the right, room for the
// system's window buttons, and the rest of it drags the window (a double click maximizes or restores).
// The window keeps the platform's frame and its buttons (Qt 6.4 cannot reach the content into the frame), so
// the bar's own caption buttons and the 78-unit room for the system's buttons stay hidden; they are there
// for a frameless window and do what their roles say.
// When the left content no longer fits, its icon labels are hidden (compact mode) until there is room again.
// Put it at the top of the window's content.
class FTitleBar : public FBox {
    Q_OBJECT
public:
    FTitleBar(QWidget* window, const QString& backgroundKey, const QString& borderKey, int height);

    // Adds the controls; each is marked interactive. Left ones are watched for their visibility.
    FTitleBar* Left(const QList<QWidget*>& controls);
    FTitleBar* Right(const QList<QWidget*>& controls);

    // Marks a control that takes input as interactive; a panel passes it on to its children, a border or
    // content control to its content; anything else stays part of the draggable bar. Returns the control.
    static QWidget* Interactive(QWidget* control);
    static FTitleRole Role(const QWidget* control);
    static void SetRole(QWidget* control, FTitleRole role);

    QWidget* Window() const { return window_; }
    FStack* LeftPanel() const { return left_; }
    FStack* RightPanel() const { return right_; }
    QWidget* Spacer() const { return spacer_; }
    QWidget* CaptionButtons() const { return captions_; }
    QPushButton* MinimizeButton() const { return minimize_; }
    QPushButton* MaximizeButton() const { return maximize_; }
    QPushButton* CloseButton() const { return close_; }

    bool Compact() const { return compact_; }
    bool CompactAllowed() const { return compactAllowed_; }
    void SetCompactAllowed(bool allowed);
    // Measures the left panel now (it is also done after every layout of the bar).
    void Measure();

    // Icon paths of the maximize button in the two window states.
    static inline const QString MaximizePath = QStringLiteral("M6 6 H18 V18 H6 Z");
    static inline const QString RestorePath = QStringLiteral("M9 6 H18 V15 M6 9 H15 V18 H6 Z");

signals:
    void CompactChanged(bool compact);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* Caption(const QString& path, const QString& tooltip, FTitleRole role);
    void UpdateMaximize();
    void SetCompact(bool compact);
    void ScheduleMeasure();
    void ToggleMaximized();
    // The width the left content wants: its visible controls' widths, margins and spacing.
    double LeftNeeded() const;
    // Limits the right panel to the room the left content leaves, when both do not fit.
    void GiveWayOnTheRight();

    QWidget* window_;
    FStack* left_ = nullptr;
    FStack* right_ = nullptr;
    QWidget* spacer_ = nullptr;
    QWidget* captions_ = nullptr;
    QPushButton* minimize_ = nullptr;
    QPushButton* maximize_ = nullptr;
    QPushButton* close_ = nullptr;
    FPathIcon* maximizeIcon_ = nullptr;
    bool compact_ = false;
    bool compactAllowed_ = true;
    bool measuring_ = false;
    bool measurePending_ = false;
    double compactWidth_ = 0;
};

} // namespace FUI
