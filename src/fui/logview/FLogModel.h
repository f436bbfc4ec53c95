#pragma once

#include "fui/log/FLog.h"

#include <QAbstractListModel>

#include <deque>

namespace FUI {

// The entries a log view shows, one row each, oldest first. Rows are only appended at the end,
// removed at the head, or replaced all at once, so the list view keeps up without a full reset
// on every burst.
class FLogModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit FLogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const FLogEntryPtr& Entry(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    const std::deque<FLogEntryPtr>& Rows() const { return rows_; }
    bool Empty() const { return rows_.empty(); }
    const FLogEntryPtr& First() const { return rows_.front(); }

    void Append(std::deque<FLogEntryPtr> more);
    void RemoveFirst(int count);
    void Replace(std::deque<FLogEntryPtr> rows);

    // Characters of the longest line shown so far: the rows share one width so the list can
    // lay them out without measuring each.
    int WidestLine() const { return widest_; }

private:
    void Measure(const FLogEntryPtr& entry);

    std::deque<FLogEntryPtr> rows_;
    int widest_ = 0;
};

} // namespace FUI
