/*
 * Paints the brand logo over the whole widget on each paint event, through the drawing routine
 * that Marchio also uses for images.
 */
#include "shell/look/LogoMarchio.h"

#include "shell/look/Marchio.h"

#include <QPainter>

namespace Nivara {

LogoMarchio::LogoMarchio(int size, QWidget* parent) : QWidget(parent)
{
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("NIVARA"));
}

void LogoMarchio::paintEvent(QPaintEvent*)
{
    QPainter pittore(this);
    Marchio::DisegnaLogo(pittore, QRectF(rect()));
}

} // namespace Nivara
