// The marks on the tabs of sessions out of sight: a bell, or output since the tab was last shown.
#include "shell/windows/FinestraPrincipale.h"

#include "shell/sessionview/SessioneTerminale.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTabBar>
#include <QTabWidget>

namespace Nivara {

namespace {

const char* const ProprietaSegno = "nivara.segnoScheda";

// A small bell, or a dot, in the colour of the mark.
QIcon IconaSegno(const QString& segno)
{
    constexpr int lato = 32; // drawn large, shown at the tab's icon size
    QPixmap immagine(lato, lato);
    immagine.fill(Qt::transparent);
    QPainter p(&immagine);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (segno == QLatin1String("campanello")) {
        p.setBrush(QColor(0xe8, 0x89, 0x0c));
        QPainterPath campana;
        campana.moveTo(16, 4);
        campana.cubicTo(8, 4, 8, 12, 8, 18);
        campana.lineTo(5, 24);
        campana.lineTo(27, 24);
        campana.lineTo(24, 18);
        campana.cubicTo(24, 12, 24, 4, 16, 4);
        p.drawPath(campana);
        p.drawEllipse(QPointF(16, 27), 3, 3);
    } else {
        p.setBrush(QColor(0x1c, 0x7e, 0xd6));
        p.drawEllipse(QPointF(16, 16), 7, 7);
    }
    p.end();
    return QIcon(immagine);
}

} // namespace

QString FinestraPrincipale::SegnoScheda(const SessioneTerminale* sessione) const
{
    return sessione ? sessione->property(ProprietaSegno).toString() : QString();
}

void FinestraPrincipale::SegnaScheda(SessioneTerminale* sessione, const QString& segno)
{
    const int indice = sessione ? schede_->indexOf(sessione) : -1;
    if (indice < 0)
        return;
    // Only a tab out of sight is marked; a bell is not covered by mere output.
    if (!segno.isEmpty() && schede_->currentIndex() == indice)
        return;
    const QString prima = SegnoScheda(sessione);
    if (segno == prima || (segno == QLatin1String("attivita") && prima == QLatin1String("campanello")))
        return;
    sessione->setProperty(ProprietaSegno, segno);
    schede_->tabBar()->setTabIcon(indice, segno.isEmpty() ? QIcon() : IconaSegno(segno));
}

} // namespace Nivara
