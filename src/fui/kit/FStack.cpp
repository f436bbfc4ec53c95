/*
 * Lays out child widgets in a row or column through a QBoxLayout that ends in a stretch, and keeps
 * an outer margin around each child by means of its own kind of layout item. The margin is read
 * from a dynamic property when the item is built and kept there as a copy, so a later change of
 * the property reaches the layout through UpdateMargin. Both forms of Add end in the static
 * Insert, which also works on a box outside a stack.
 */
#include "fui/kit/FStack.h"

#include <QLayoutItem>
#include <QVariant>

#include <algorithm>

namespace FUI {

namespace {

const char* const kMargin = "fuiMargin";

QMargins Recorded(const QWidget* w)
{
    const QVariant v = w->property(kMargin);
    return v.isValid() ? v.value<QMargins>() : QMargins();
}

QSize Grow(QSize s, const QMargins& m)
{
    // QWIDGETSIZE_MAX stands for "no limit" and must come out unchanged; other sums are capped
    // there. A width of 100 with side margins 4 and 6 gives 110.
    auto add = [](int v, int extra) { return v >= QWIDGETSIZE_MAX ? v : std::min(QWIDGETSIZE_MAX, v + extra); };
    return QSize(add(s.width(), m.left() + m.right()), add(s.height(), m.top() + m.bottom()));
}

// A layout item that keeps an outer margin around its widget, which Qt's layouts do not have per item.
class MarginItem : public QWidgetItem {
public:
    explicit MarginItem(QWidget* w) : QWidgetItem(w), margins_(Recorded(w)) {}
    void SetMargins(const QMargins& m) { margins_ = m; }

    // A hidden widget makes the item empty, and then its margin must take no room either.
    QSize sizeHint() const override { return isEmpty() ? QSize(0, 0) : Grow(QWidgetItem::sizeHint(), margins_); }
    QSize minimumSize() const override
    {
        return isEmpty() ? QSize(0, 0) : Grow(QWidgetItem::minimumSize(), margins_);
    }
    QSize maximumSize() const override
    {
        return isEmpty() ? QSize(0, 0) : Grow(QWidgetItem::maximumSize(), margins_);
    }
    void setGeometry(const QRect& r) override { QWidgetItem::setGeometry(r.marginsRemoved(margins_)); }
    QRect geometry() const override { return QWidgetItem::geometry().marginsAdded(margins_); }
    int heightForWidth(int w) const override
    {
        const int h = QWidgetItem::heightForWidth(w - margins_.left() - margins_.right());
        // A negative height means that the widget has no height for width; adding the margins
        // could turn -1 into what looks like a real height.
        return h < 0 ? h : h + margins_.top() + margins_.bottom();
    }

private:
    QMargins margins_;
};

} // namespace

FStack::FStack(Qt::Orientation orientation, int spacing, QWidget* parent)
    : QWidget(parent),
      orientation_(orientation),
      box_(new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this))
{
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(spacing);
    // What is left over along the stack stays empty, as in a stack panel.
    box_->addStretch(1);
}

FStack* FStack::Add(QWidget* child)
{
    // The last item is the stretch: with three children count() is 4 and the new child goes in at
    // 3, just before it.
    if (child)
        Insert(box_, box_->count() - 1, child, alignment_);
    return this;
}

FStack* FStack::Add(const QList<QWidget*>& children)
{
    for (QWidget* child : children)
        Add(child);
    return this;
}

int FStack::Spacing() const
{
    return box_->spacing();
}

QList<QWidget*> FStack::Items() const
{
    QList<QWidget*> items;
    for (int i = 0; i < box_->count(); ++i)
        if (QWidget* w = box_->itemAt(i)->widget())
            items.append(w);
    return items;
}

FStack* FStack::SetItemAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    for (int i = 0; i < box_->count(); ++i)
        if (QWidget* w = box_->itemAt(i)->widget())
            box_->setAlignment(w, alignment);
    return this;
}

void FStack::Insert(QBoxLayout* box, int index, QWidget* child, Qt::Alignment alignment)
{
    if (!box || !child)
        return;
    // A control hidden on purpose stays hidden; any other shows with its new parent.
    const bool hidden = child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide);
    // insertItem does not reparent the widget as insertWidget would. setParent hides the widget,
    // so hidden had to be read before this point.
    if (QWidget* owner = box->parentWidget(); owner && child->parentWidget() != owner)
        child->setParent(owner);
    auto* item = new MarginItem(child);
    item->setAlignment(alignment);
    box->insertItem(index, item);
    if (!hidden)
        child->setVisible(true);
}

void FStack::UpdateMargin(QWidget* child)
{
    if (!child || !child->parentWidget() || !child->parentWidget()->layout())
        return;
    QLayout* layout = child->parentWidget()->layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* item = dynamic_cast<MarginItem*>(layout->itemAt(i)); item && item->widget() == child) {
            item->SetMargins(Recorded(child));
            // Drops the sizes the layout has cached with the old margin.
            layout->invalidate();
            return;
        }
    }
}

} // namespace FUI
