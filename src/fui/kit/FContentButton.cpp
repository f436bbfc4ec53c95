/*
 * Lays a content widget out inside a push button and makes the button's size hints take account of
 * it; changes of content or padding call updateGeometry so that the parent layout asks for those
 * hints again.
 */
#include "fui/kit/FContentButton.h"

#include <QHBoxLayout>

namespace FUI {

FContentButton::FContentButton(QWidget* parent) : QPushButton(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

FContentButton* FContentButton::SetContent(QWidget* content)
{
    if (content == content_)
        return this;
    delete content_;
    content_ = content;
    if (content_)
        static_cast<QHBoxLayout*>(layout())->addWidget(content_, 0, Qt::AlignCenter);
    updateGeometry();
    return this;
}

FContentButton* FContentButton::SetPadding(const QMargins& padding)
{
    layout()->setContentsMargins(padding);
    updateGeometry();
    return this;
}

QSize FContentButton::sizeHint() const
{
    // QPushButton measures its own text and icon, not this layout, so the larger of the two is
    // taken per dimension; the layout's total includes the padding.
    const QSize own = QPushButton::sizeHint();
    if (!content_)
        return own;
    return own.expandedTo(layout()->totalSizeHint());
}

QSize FContentButton::minimumSizeHint() const
{
    const QSize own = QPushButton::minimumSizeHint();
    if (!content_)
        return own;
    return own.expandedTo(layout()->totalMinimumSize());
}

} // namespace FUI
