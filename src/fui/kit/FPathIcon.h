#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

namespace FUI {

// A path drawn on a 24 × 24 grid, scaled to its size: stroked with round caps and joins, no fill.
// The stroke colour is a Qt property ("stroke"), so it can follow a theme resource; when it is invalid the
// widget's foreground (palette ButtonText) is used.
class FPathIcon : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor stroke READ Stroke WRITE SetStroke)
public:
    // Throws std::invalid_argument for path data it cannot read.
    FPathIcon(const QString& path, double size, double thickness, QWidget* parent = nullptr);

    // Path mini-language: M L H V C S Q T A Z and their relative forms, numbers separated by blanks or commas.
    // Throws std::invalid_argument("bad path data «...»").
    static QPainterPath Parse(const QString& data);

    void SetPath(const QString& path);
    const QString& PathData() const { return data_; }
    // The geometry scaled to the size.
    QPainterPath Geometry() const;
    double IconSize() const { return size_; }
    // Stroke thickness on the grid; the drawn width is thickness × size / 24.
    double Thickness() const { return thickness_; }
    double StrokeWidth() const { return thickness_ * size_ / 24.0; }

    QColor Stroke() const { return stroke_; }
    void SetStroke(const QColor& colour);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString data_;
    QPainterPath path_;
    double size_;
    double thickness_;
    QColor stroke_;
};

} // namespace FUI
