#pragma once

#include <QBoxLayout>
#include <QList>
#include <QWidget>

namespace FUI {

// A stack panel: children in a row or a column at their own size along it (the rest stays empty), stretched
// across it, each with its own outer margin (FAva::Margin).
class FStack : public QWidget {
    Q_OBJECT
public:
    FStack(Qt::Orientation orientation, int spacing, QWidget* parent = nullptr);

    FStack* Add(QWidget* child);
    FStack* Add(const QList<QWidget*>& children);
    Qt::Orientation Orientation() const { return orientation_; }
    int Spacing() const;
    // The children in order.
    QList<QWidget*> Items() const;
    // Cross-axis alignment of every child (0: stretched).
    FStack* SetItemAlignment(Qt::Alignment alignment);
    QBoxLayout* Box() const { return box_; }

    // Sets the margin recorded on child again in whichever FStack or FBox holds it.
    static void UpdateMargin(QWidget* child);
    // Inserts child into a box layout so that its recorded margin is kept around it (index -1: at the end).
    static void Insert(QBoxLayout* box, int index, QWidget* child, Qt::Alignment alignment = {});

private:
    Qt::Orientation orientation_;
    QBoxLayout* box_;
    Qt::Alignment alignment_;
};

} // namespace FUI
