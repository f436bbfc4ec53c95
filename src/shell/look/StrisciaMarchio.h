#pragma once

#include <QWidget>

namespace Nivara {

// A strip filled with the brand gradient: under the title area, between a bridge's columns.
class StrisciaMarchio : public QWidget {
    Q_OBJECT

public:
    explicit StrisciaMarchio(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Nivara
