/*
 * Holds the log entries as a flat list for a view, oldest rows leaving at the front and new ones
 * joining at the end. Each change is wrapped in the matching begin and end calls, which keep
 * attached views in step with the rows.
 */
#include "fui/logview/FLogModel.h"

#include <algorithm>
#include <utility>

namespace FUI {

namespace {

// "HH:mm:ss.fff " and the tag with its two spaces come before the text of every line.
constexpr int PrefixChars = 13 + 5;

} // namespace

FLogModel::FLogModel(QObject* parent) : QAbstractListModel(parent) {}

int FLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    return Entry(index.row())->ToString();
}

// The width only grows here; RemoveFirst leaves it alone, and Replace starts it afresh. A text of
// 82 characters counts as 100.
void FLogModel::Measure(const FLogEntryPtr& entry)
{
    widest_ = std::max(widest_, PrefixChars + static_cast<int>(entry->Text.size()));
}

void FLogModel::Append(std::deque<FLogEntryPtr> more)
{
    if (more.empty())
        return;
    const int first = rowCount();
    // The last row is inclusive: 3 entries added to 10 rows announce 10 to 12. An empty batch
    // would give a last row before the first, hence the early return.
    beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
    for (FLogEntryPtr& entry : more) {
        Measure(entry);
        rows_.push_back(std::move(entry));
    }
    endInsertRows();
}

void FLogModel::RemoveFirst(int count)
{
    count = std::min(count, rowCount());
    if (count <= 0)
        return;
    beginRemoveRows({}, 0, count - 1);
    rows_.erase(rows_.begin(), rows_.begin() + count);
    endRemoveRows();
}

void FLogModel::Replace(std::deque<FLogEntryPtr> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    widest_ = 0;
    for (const FLogEntryPtr& entry : rows_)
        Measure(entry);
    endResetModel();
}

} // namespace FUI
