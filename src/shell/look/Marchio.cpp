/*
 * Gives the shell its brand look: gradient, logo, title area and primary button. Both gradient
 * forms, brush and style sheet text, take their ends from Tono, so a shift of x changes them
 * alike. DisegnaLogo is the one drawing routine behind the logo, for an image as for a LogoMarchio
 * widget. The title area names its colours by key in the application's resource table, where
 * Colori puts them, and renews its style when that table changes.
 */
#include "shell/look/Marchio.h"

#include "fui/kit/FAva.h"
#include "fui/kit/FColor.h"
#include "fui/kit/FStyles.h"
#include "fui/themes/FResources.h"
#include "fui/themes/FThemes.h"
#include "fui/window/FTitleBar.h"
#include "shell/look/LogoMarchio.h"
#include "shell/look/StrisciaMarchio.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Nivara {

void Marchio::Colori(QApplication*)
{
    // The resources are the application's own (one table for the process).
    FUI::FThemes()
        .Color(ChiaveTestata, ColoreTestata, ColoreTestata)
        .Color(ChiaveTestataBordo, ColoreTestata, ColoreTestata)
        .Put(FUI::FResources::App());
}

QColor Marchio::Tono(const QString& colore, double x)
{
    const QColor base(colore);
    // The sign is turned for Darken: x = -0.12 darkens by 0.12, while x = 0 goes to Lighten with
    // 0.
    return x >= 0 ? FUI::FColor::Lighten(base, x) : FUI::FColor::Darken(base, -x);
}

QLinearGradient Marchio::Sfumatura(double x)
{
    QLinearGradient sfumatura(0, 0, 1, 0);
    // The coordinates 0 to 1 are now shares of the filled shape's box; without this mode the
    // gradient would span a single unit.
    sfumatura.setCoordinateMode(QGradient::ObjectBoundingMode);
    sfumatura.setColorAt(0, Tono(InizioSfumatura, x));
    sfumatura.setColorAt(1, Tono(FineSfumatura, x));
    return sfumatura;
}

QString Marchio::SfumaturaCss(double x)
{
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2)")
        .arg(Tono(InizioSfumatura, x).name(), Tono(FineSfumatura, x).name());
}

void Marchio::DisegnaLogo(QPainter& pittore, const QRectF& dove)
{
    // A rounded tile in the brand gradient with a white prompt: a chevron and the cursor's underscore.
    const qreal lato = std::min(dove.width(), dove.height());
    // A centred square, so the logo is not stretched: in a 32 x 20 area lato is 20 and the tile
    // starts at x = 6, y = 0.
    const QRectF tessera(dove.center().x() - lato / 2, dove.center().y() - lato / 2, lato, lato);
    pittore.save();
    pittore.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fondo(tessera.topLeft(), tessera.bottomRight());
    fondo.setColorAt(0, QColor(InizioSfumatura));
    fondo.setColorAt(1, QColor(FineSfumatura));
    pittore.setPen(Qt::NoPen);
    pittore.setBrush(fondo);
    pittore.drawRoundedRect(tessera, lato * 0.22, lato * 0.22);

    // Points are shares of the tile's side: at lato = 100 the chevron runs (27,30), (47,50),
    // (27,70) from the tile's corner, with a pen 11 wide.
    const auto punto = [&](qreal x, qreal y) { return QPointF(tessera.left() + x * lato, tessera.top() + y * lato); };
    QPen tratto(Qt::white, lato * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pittore.setPen(tratto);
    pittore.setBrush(Qt::NoBrush);
    QPainterPath freccia;
    freccia.moveTo(punto(0.27, 0.30));
    freccia.lineTo(punto(0.47, 0.50));
    freccia.lineTo(punto(0.27, 0.70));
    pittore.drawPath(freccia);
    pittore.drawLine(punto(0.55, 0.70), punto(0.74, 0.70));
    pittore.restore();
}

QImage Marchio::LogoImmagine(int size, qreal rapportoPixel)
{
    // Physical pixels: size 16 at ratio 1.25 gives 20. The minimum of 1 keeps the image valid when
    // the product rounds to 0.
    const int lato = std::max(1, qRound(size * rapportoPixel));
    QImage immagine(lato, lato, QImage::Format_ARGB32_Premultiplied);
    immagine.fill(Qt::transparent);
    // Set before the painter starts, so that it draws in logical units and the rectangle below is
    // size wide, not lato.
    immagine.setDevicePixelRatio(rapportoPixel);
    QPainter pittore(&immagine);
    DisegnaLogo(pittore, QRectF(0, 0, size, size));
    return immagine;
}

QWidget* Marchio::Logo(int size)
{
    return new LogoMarchio(size);
}

QWidget* Marchio::Testata(QWidget* finestra, const QList<QWidget*>& sinistra, const QList<QWidget*>& destra,
                          int altezza)
{
    auto* area = new QWidget(finestra);
    area->setObjectName(QStringLiteral("Testata"));
    auto* colonna = new QVBoxLayout(area);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->setSpacing(0);

    auto* barra = new FUI::FTitleBar(finestra, ChiaveTestata, ChiaveTestataBordo, altezza);
    barra->Left(sinistra);
    barra->Right(destra);
    // The layout makes the bar a child of area, whatever it was built with.
    colonna->addWidget(barra);

    auto* striscia = new StrisciaMarchio(area);
    striscia->setFixedHeight(2);
    colonna->addWidget(striscia);

    // The title area is dark in both window themes. Under a style sheet Qt widgets no longer inherit
    // their parent's palette, so the dark variant comes as style rules, made again whenever the
    // resources change (an accent, a theme switch) and reaching items added later too.
    const auto scuro = [area] { area->setStyleSheet(StileTestata()); };
    scuro();
    // With area as context the connection ends when area is deleted, so the lambda does not
    // outlive its pointer.
    QObject::connect(&FUI::FResources::App(), &FUI::FResources::Changed, area, scuro);
    return area;
}

QString Marchio::StileTestata()
{
    FUI::FStyles testo;
    testo.For(QStringLiteral("QLabel")).Set(QStringLiteral("color"), QStringLiteral("{Ink}"));
    testo.For(QStringLiteral("QToolButton")).Set(QStringLiteral("color"), QStringLiteral("{Ink}"));
    testo.For(QStringLiteral("QMenuBar"))
        .Set(QStringLiteral("background"), QStringLiteral("transparent"))
        .Set(QStringLiteral("color"), QStringLiteral("{Ink}"));
    testo.For(QStringLiteral("QMenuBar::item"))
        .Set(QStringLiteral("background"), QStringLiteral("transparent"))
        .Set(QStringLiteral("color"), QStringLiteral("{Ink}"));
    testo.For(QStringLiteral("QMenuBar::item:selected")).Set(QStringLiteral("background"), QStringLiteral("{Ink@0.12}"));
    // These rules follow the kit's sheet because at equal specificity the later rule wins in a Qt
    // style sheet.
    return FUI::FStyles::Clean().Sheet(true) + u'\n' + testo.Sheet(true);
}

QString Marchio::StilePrincipale()
{
    // The pressed rule stands last: a button pressed with the mouse is hovered too, and the later
    // of the two rules wins.
    return QStringLiteral("QAbstractButton { background: %1; color: white; border: none; border-radius: 4px;"
                          " font-weight: 600; padding: 3px 14px 3px 14px; }"
                          " QAbstractButton:hover { background: %2; color: white; }"
                          " QAbstractButton:pressed { background: %3; color: white; }")
        .arg(SfumaturaCss(0), SfumaturaCss(0.12), SfumaturaCss(-0.12));
}

QAbstractButton* Marchio::Principale(QAbstractButton* pulsante)
{
    if (!pulsante)
        return pulsante;
    FUI::FAva::RemoveClass(pulsante, QStringLiteral("toolbar"));
    pulsante->setStyleSheet(StilePrincipale());
    return pulsante;
}

} // namespace Nivara
