#pragma once

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QString>

class QAbstractButton;
class QApplication;
class QPainter;
class QRectF;
class QWidget;

namespace Nivara {

// The brand: the fixed colours of the title area, the gradient, the logo, the title area itself
// and the primary button.
class Marchio {
public:
    Marchio() = delete;

    // Theme resources of the title area: the same in the light and the dark variant.
    static inline const QString ChiaveTestata = QStringLiteral("Testata");
    static inline const QString ChiaveTestataBordo = QStringLiteral("TestataBordo");
    static inline const QString ColoreTestata = QStringLiteral("#0E0E1A");
    // The brand gradient, left to right.
    static inline const QString InizioSfumatura = QStringLiteral("#30C0E0");
    static inline const QString FineSfumatura = QStringLiteral("#7F77DD");

    // Puts "Testata" and "TestataBordo" into the application's theme resources.
    static void Colori(QApplication* applicazione = nullptr);

    // The colour lightened by x when x >= 0, darkened by -x otherwise.
    static QColor Tono(const QString& colore, double x);
    // Left to right across whatever it fills, from Tono(start, x) to Tono(end, x).
    static QLinearGradient Sfumatura(double x);
    // The same gradient in style sheet form.
    static QString SfumaturaCss(double x);

    // A control size × size showing the logo, drawn at the screen's own resolution.
    static QWidget* Logo(int size);
    // The logo as an image (for a window icon), size × size logical pixels at that pixel ratio.
    static QImage LogoImmagine(int size, qreal rapportoPixel = 1.0);
    static void DisegnaLogo(QPainter& pittore, const QRectF& dove);

    // The title area of the window: the kit's title bar coloured by "Testata" and "TestataBordo",
    // that high, with the items at its left and right, and under it a 2-unit strip of the gradient.
    // It always wears the dark variant. The title bar is the area's FUI::FTitleBar child.
    static QWidget* Testata(QWidget* finestra, const QList<QWidget*>& sinistra, const QList<QWidget*>& destra,
                            int altezza);

    // Turns the button into the primary button (gradient background, white semi-bold text,
    // lighter under the pointer, darker while pressed) and takes it out of the "toolbar" class.
    static QAbstractButton* Principale(QAbstractButton* pulsante);
    // The style sheets of the title area (the dark variant) and of the primary button.
    static QString StileTestata();
    static QString StilePrincipale();
};

} // namespace Nivara
