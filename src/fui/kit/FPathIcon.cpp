/*
 * Reads SVG path data into a QPainterPath and strokes it as an icon. Parse takes commands and
 * numbers from Reader, tracks the current point and hands arcs to ArcTo, which appends them as
 * curves. The parsed path stays in its 24-unit grid, and Geometry scales it when painting. Data
 * that cannot be read ends in Bad, which throws std::invalid_argument.
 */
#include "fui/kit/FPathIcon.h"

#include <QPainter>
#include <QTransform>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace FUI {

namespace {

[[noreturn]] void Bad(const QString& data)
{
    // The escapes are the UTF-8 bytes of « and », in keeping with toStdString, which also gives
    // UTF-8.
    throw std::invalid_argument("bad path data \xC2\xAB" + data.toStdString() + "\xC2\xBB");
}

class Reader {
public:
    explicit Reader(const QString& data) : d_(data) {}

    void SkipSeparators()
    {
        while (i_ < d_.size() && (d_[i_].isSpace() || d_[i_] == u','))
            ++i_;
    }
    bool AtEnd()
    {
        SkipSeparators();
        return i_ >= d_.size();
    }
    bool AtCommand()
    {
        SkipSeparators();
        // "e" belongs to a number's exponent, so it is not taken as a command.
        return i_ < d_.size() && d_[i_].isLetter() && d_[i_] != u'e' && d_[i_] != u'E';
    }
    // Reads without a bounds check, so call it only after AtCommand has returned true.
    QChar Command() { return d_[i_++]; }
    bool AtNumber()
    {
        SkipSeparators();
        if (i_ >= d_.size())
            return false;
        const QChar c = d_[i_];
        return c.isDigit() || c == u'-' || c == u'+' || c == u'.';
    }
    double Number()
    {
        if (!AtNumber())
            Bad(d_);
        const qsizetype start = i_;
        if (d_[i_] == u'-' || d_[i_] == u'+')
            ++i_;
        bool dot = false;
        // A second dot or a sign ends the number, so "1.5.5" reads as 1.5 and .5, and "3-4" as 3
        // and -4.
        while (i_ < d_.size() && (d_[i_].isDigit() || (d_[i_] == u'.' && !dot))) {
            dot = dot || d_[i_] == u'.';
            ++i_;
        }
        if (i_ < d_.size() && (d_[i_] == u'e' || d_[i_] == u'E')) {
            ++i_;
            if (i_ < d_.size() && (d_[i_] == u'-' || d_[i_] == u'+'))
                ++i_;
            while (i_ < d_.size() && d_[i_].isDigit())
                ++i_;
        }
        bool ok = false;
        const double v = d_.mid(start, i_ - start).toDouble(&ok);
        // Text the scan lets through but that is no number, such as "-" or "1e", is refused here.
        if (!ok || !std::isfinite(v))
            Bad(d_);
        return v;
    }
    // Arc flags may be written without separators ("a1 1 0 011 1").
    bool Flag()
    {
        SkipSeparators();
        if (i_ < d_.size() && (d_[i_] == u'0' || d_[i_] == u'1'))
            return d_[i_++] == u'1';
        Bad(d_);
    }

private:
    // A reference, so the text must outlive the reader.
    const QString& d_;
    qsizetype i_ = 0;
};

// The elliptical arc of SVG path data, from the current point to end.
void ArcTo(QPainterPath& path, double rx, double ry, double angle, bool large, bool sweep, QPointF end)
{
    const QPointF start = path.currentPosition();
    if (start == end)
        return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(end);
        return;
    }
    const double phi = angle * std::numbers::pi / 180.0;
    const double cs = std::cos(phi), sn = std::sin(phi);
    const double dx = (start.x() - end.x()) / 2, dy = (start.y() - end.y()) / 2;
    // The start point relative to the middle of the chord, turned into the ellipse's own axes; the
    // end point is then (-x1, -y1).
    const double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // Above 1 the radii are too small to reach both ends, so they grow until they just do: from
    // (0, 0) to (10, 0) with radii 1, x1 = -5, lambda = 25 and both radii become 5.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After that scaling num should be 0, but rounding can leave it slightly negative, which the
    // square root would turn into NaN.
    double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    // Two ellipses of this size pass through both ends; the sign picks the centre that fits the
    // two flags.
    if (large == sweep)
        coef = -coef;
    const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
    auto angleOf = [](double ux, double uy) { return std::atan2(uy, ux); };
    const double t1 = angleOf((x1 - cx1) / rx, (y1 - cy1) / ry);
    double dt = angleOf((-x1 - cx1) / rx, (-y1 - cy1) / ry) - t1;
    // The difference may run the wrong way round, so a full turn is added or taken off until its
    // sign matches sweep. In the example above t1 = π and the end angle is 0, so dt = -π becomes π
    // when sweep is set.
    if (sweep && dt < 0)
        dt += 2 * std::numbers::pi;
    else if (!sweep && dt > 0)
        dt -= 2 * std::numbers::pi;
    // Drawn on the unrotated ellipse around the origin, then turned and moved into place. Qt counts angles
    // the other way round on a y-down surface.
    QPainterPath arc;
    arc.arcMoveTo(QRectF(-rx, -ry, 2 * rx, 2 * ry), -t1 * 180.0 / std::numbers::pi);
    arc.arcTo(QRectF(-rx, -ry, 2 * rx, 2 * ry), -t1 * 180.0 / std::numbers::pi, -dt * 180.0 / std::numbers::pi);
    QTransform place;
    // QTransform applies the last call first: the arc is rotated about the origin, then moved to
    // its centre.
    place.translate((start.x() + end.x()) / 2 + cs * cx1 - sn * cy1, (start.y() + end.y()) / 2 + sn * cx1 + cs * cy1);
    place.rotateRadians(phi);
    const QPainterPath placed = place.map(arc);
    // Element 0 is the arc's own move-to. Skipping it joins the arc to the current subpath instead
    // of starting a new one.
    for (int i = 1; i < placed.elementCount(); ++i) {
        const QPainterPath::Element e = placed.elementAt(i);
        if (e.isCurveTo()) {
            path.cubicTo(e, placed.elementAt(i + 1), placed.elementAt(i + 2));
            // A cubic takes three elements, so two more are skipped besides the loop's own step.
            i += 2;
        } else {
            path.lineTo(e);
        }
    }
}

} // namespace

QPainterPath FPathIcon::Parse(const QString& data)
{
    QPainterPath path;
    Reader r(data);
    QChar cmd;
    QPointF cur, start, lastControl;
    QChar lastCmd;
    while (!r.AtEnd()) {
        // Numbers without a letter repeat the previous command. At the start and after Z there is
        // none to repeat, so a number there throws.
        if (r.AtCommand())
            cmd = r.Command();
        else if (cmd.isNull())
            Bad(data);
        const bool rel = cmd.isLower();
        // Taken once per segment, so the control points and the end of a relative curve all count
        // from the point where the segment starts.
        const QPointF base = rel ? cur : QPointF();
        auto point = [&] {
            // Two statements, because the order in which function arguments are evaluated is not
            // fixed and x must be read first.
            const double x = r.Number();
            const double y = r.Number();
            return base + QPointF(x, y);
        };
        const QChar up = cmd.toUpper();
        if (up == u'M') {
            cur = start = point();
            path.moveTo(cur);
            cmd = rel ? QChar(u'l') : QChar(u'L'); // further pairs are lines
            lastCmd = u'M';
            continue;
        }
        if (up == u'Z') {
            path.closeSubpath();
            // Z returns to the start of the subpath: after "M5 5 l3 0 z" a relative command counts
            // from (5, 5).
            cur = start;
            lastCmd = u'Z';
            cmd = QChar();
            continue;
        }
        if (path.elementCount() == 0)
            path.moveTo(cur);
        switch (up.unicode()) {
        case u'L':
            cur = point();
            path.lineTo(cur);
            break;
        case u'H':
            cur.setX(r.Number() + (rel ? cur.x() : 0));
            path.lineTo(cur);
            break;
        case u'V':
            cur.setY(r.Number() + (rel ? cur.y() : 0));
            path.lineTo(cur);
            break;
        case u'C': {
            const QPointF c1 = point(), c2 = point(), end = point();
            path.cubicTo(c1, c2, end);
            lastControl = c2;
            cur = end;
            break;
        }
        case u'S': {
            // The former control point mirrored through the current point: cur (10, 10) and
            // control (8, 6) give (12, 14). lastControl may stem from a quadratic curve or an
            // older segment, hence the test of lastCmd.
            const QPointF c1 = (lastCmd == u'C' || lastCmd == u'S') ? 2 * cur - lastControl : cur;
            const QPointF c2 = point(), end = point();
            path.cubicTo(c1, c2, end);
            lastControl = c2;
            cur = end;
            break;
        }
        case u'Q': {
            const QPointF c = point(), end = point();
            path.quadTo(c, end);
            lastControl = c;
            cur = end;
            break;
        }
        case u'T': {
            const QPointF c = (lastCmd == u'Q' || lastCmd == u'T') ? 2 * cur - lastControl : cur;
            const QPointF end = point();
            path.quadTo(c, end);
            // The mirrored point is stored too, so a run of T commands keeps reflecting from one
            // to the next.
            lastControl = c;
            cur = end;
            break;
        }
        case u'A': {
            const double rx = r.Number(), ry = r.Number(), angle = r.Number();
            // In "a1 1 0 011 1" the flags take 0 and 1, one character each, which leaves 1 and 1
            // for the end point.
            const bool large = r.Flag(), sweep = r.Flag();
            const QPointF end = point();
            ArcTo(path, rx, ry, angle, large, sweep, end);
            cur = end;
            break;
        }
        default:
            Bad(data);
        }
        lastCmd = up;
    }
    return path;
}

FPathIcon::FPathIcon(const QString& path, double size, double thickness, QWidget* parent)
    : QWidget(parent), data_(path), path_(Parse(path)), size_(size), thickness_(thickness)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks pass through to the widget underneath, such as a button holding the icon.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FPathIcon::SetPath(const QString& path)
{
    // Parsed first, so if the new path throws, the old path and its text both stay.
    path_ = Parse(path);
    data_ = path;
    update();
}

QPainterPath FPathIcon::Geometry() const
{
    // At size 20 the grid point (12, 12) lands on (10, 10).
    return QTransform::fromScale(size_ / 24.0, size_ / 24.0).map(path_);
}

void FPathIcon::SetStroke(const QColor& colour)
{
    stroke_ = colour;
    update();
}

QSize FPathIcon::sizeHint() const
{
    // Rounded up so that a fractional size still fits: 15.5 asks for 16 pixels.
    const int side = static_cast<int>(std::ceil(size_));
    return QSize(side, side);
}

void FPathIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = stroke_.isValid() ? stroke_ : palette().color(QPalette::ButtonText);
    QPen pen(colour, StrokeWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Only the centring goes into the painter; the scale is already in Geometry(), so the pen
    // width is not scaled with it.
    painter.translate((width() - size_) / 2.0, (height() - size_) / 2.0);
    painter.drawPath(Geometry());
}

} // namespace FUI
