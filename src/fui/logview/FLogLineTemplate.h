#pragma once

#include <QAbstractItemDelegate>

namespace FUI {

class FLogModel;

// Draws one log entry as one line: the time in grey, the level's tag in the level's colour, then
// the text in the entry's own colour (the list's text colour when it has none).
class FLogLineTemplate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    explicit FLogLineTemplate(const FLogModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Item padding: left, top, right, bottom.
    static constexpr int PadLeft = 6, PadTop = 1, PadRight = 6, PadBottom = 1;

private:
    const FLogModel& model_;
};

} // namespace FUI
