#pragma once

#include <QColor>
#include <QFrame>
#include <QMargins>
#include <QPointer>

namespace FUI {

// A border around one child: background, border lines of their own thickness per side, rounded corners and
// an inner padding (the layout's margins). Its colours are Qt properties, so they can be bound to theme
// resources (FAva::Resource). A style sheet rule for its class is drawn over it.
class FBox : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QColor background READ Background WRITE SetBackground)
    Q_PROPERTY(QColor borderBrush READ BorderBrush WRITE SetBorderBrush)
public:
    explicit FBox(QWidget* parent = nullptr);

    // The child (replacing the former one, which is deleted); null removes it.
    FBox* SetChild(QWidget* child);
    QWidget* Child() const { return child_; }

    QColor Background() const { return background_; }
    void SetBackground(const QColor& colour);
    QColor BorderBrush() const { return border_; }
    void SetBorderBrush(const QColor& colour);
    QMargins BorderThickness() const { return thickness_; }
    FBox* SetBorderThickness(const QMargins& thickness);
    int CornerRadius() const { return radius_; }
    FBox* SetCornerRadius(int radius);
    // Left, top, right, bottom; the border thickness is added inside.
    QMargins Padding() const { return padding_; }
    FBox* SetPadding(const QMargins& padding);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateMargins();

    QPointer<QWidget> child_;
    QColor background_ = Qt::transparent;
    QColor border_ = Qt::transparent;
    QMargins thickness_;
    QMargins padding_;
    int radius_ = 0;
};

} // namespace FUI
