#pragma once

#include <QWidget>

namespace Nivara {

// The brand logo as a control of a fixed size; painted, not scaled, so it stays crisp on any screen.
class LogoMarchio : public QWidget {
    Q_OBJECT

public:
    explicit LogoMarchio(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Nivara
