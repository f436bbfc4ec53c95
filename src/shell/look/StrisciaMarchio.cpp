/*
 * Fills a widget with the brand gradient; since this covers each pixel, Qt need not erase the
 * background first.
 */
#include "shell/look/StrisciaMarchio.h"

#include "shell/look/Marchio.h"

#include <QPainter>

namespace Nivara {

StrisciaMarchio::StrisciaMarchio(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StrisciaMarchio::paintEvent(QPaintEvent*)
{
    QPainter pittore(this);
    pittore.fillRect(rect(), Marchio::Sfumatura(0));
}

} // namespace Nivara
