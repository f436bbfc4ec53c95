/*
 * Holds one child in a vertical layout without spacing and paints a background and border behind
 * it. Border thickness and padding both end up in the layout's margins through UpdateMargins,
 * which keeps the child clear of the border lines, while colours and radius only ask for a
 * repaint. Painting takes one of two routes, a rounded outline or square fills per side, and then
 * hands over to QFrame.
 */
#include "fui/kit/FBox.h"

#include "fui/kit/FStack.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace FUI {

FBox::FBox(QWidget* parent) : QFrame(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
}

FBox* FBox::SetChild(QWidget* child)
{
    if (child == child_)
        return this;
    // child_ is a QPointer, so a child already destroyed elsewhere reads as null here and is not
    // deleted twice.
    delete child_;
    child_ = child;
    if (child_) {
        FStack::Insert(static_cast<QBoxLayout*>(layout()), -1, child_);
    }
    return this;
}

void FBox::SetBackground(const QColor& colour)
{
    background_ = colour;
    update();
}

void FBox::SetBorderBrush(const QColor& colour)
{
    border_ = colour;
    update();
}

FBox* FBox::SetBorderThickness(const QMargins& thickness)
{
    thickness_ = thickness;
    UpdateMargins();
    update();
    return this;
}

FBox* FBox::SetCornerRadius(int radius)
{
    radius_ = radius;
    update();
    return this;
}

FBox* FBox::SetPadding(const QMargins& padding)
{
    padding_ = padding;
    UpdateMargins();
    return this;
}

void FBox::UpdateMargins()
{
    // Thickness 1 and padding 12 give a margin of 13.
    layout()->setContentsMargins(padding_ + thickness_);
}

void FBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF outer = rect();
    // A single pen can only draw a border equal on all sides, so unequal sides get square corners
    // even when a radius is set.
    const bool uniform = thickness_.left() == thickness_.top() && thickness_.top() == thickness_.right() &&
                         thickness_.right() == thickness_.bottom();
    if (radius_ > 0 && uniform) {
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = thickness_.left();
        // A pen is centred on its path, so the shape shrinks by half the width; otherwise the
        // outer half of the line would be clipped.
        const QRectF shape = outer.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        painter.setBrush(background_);
        if (w > 0 && border_.alpha() > 0)
            painter.setPen(QPen(border_, w));
        else
            painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(shape, radius_, radius_);
    } else {
        painter.fillRect(outer, background_);
        if (border_.alpha() > 0) {
            const QRect r = rect();
            painter.fillRect(QRect(r.left(), r.top(), thickness_.left(), r.height()), border_);
            painter.fillRect(QRect(r.left(), r.top(), r.width(), thickness_.top()), border_);
            // QRect::right() is left + width - 1, hence the + 1: at width 100 and thickness 2 the
            // line starts at 99 - 2 + 1 = 98 and covers 98 and 99.
            painter.fillRect(QRect(r.right() - thickness_.right() + 1, r.top(), thickness_.right(), r.height()), border_);
            painter.fillRect(QRect(r.left(), r.bottom() - thickness_.bottom() + 1, r.width(), thickness_.bottom()),
                             border_);
        }
    }
    // Two painters cannot be active on one widget, so this one ends before QFrame paints.
    painter.end();
    // A style sheet rule for the box's class (a drop area) is drawn over the box's own look.
    QFrame::paintEvent(event);
}

} // namespace FUI
