#pragma once

#include "fui/dialogs/FAsync.h"
#include "fui/log/FLog.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

class QAbstractButton;
class QComboBox;
class QListView;

namespace FUI {

class FLogModel;

// The program log, live: a level filter, "Pause", "Clear", "Copy" and "Save" (in the current language) above a list of the
// newest entries. It follows the log while it sits in a shown window.
class FLogView : public QWidget {
    Q_OBJECT

public:
    static constexpr int MaxEntries = 5000;

    explicit FLogView(QWidget* parent = nullptr);
    ~FLogView() override;

    void Clear();
    // Every shown entry's line, each followed by a line feed.
    QString Text() const;
    // Asks for a file and writes Text() to it (replacing it whole): the path, or none when the user
    // cancelled or the writing failed (the failure is shown to the user).
    FAsync<std::optional<QString>> SaveAsync();

    static inline const QString SaveTitle = QStringLiteral("Save the log");
    // SaveTitle in the current language.
    static QString Title();

    QComboBox* LevelBox() const { return levelBox_; }
    QAbstractButton* PauseToggle() const { return pause_; }
    QListView* List() const { return list_; }
    const FLogModel& Shown() const { return *shown_; }
    std::size_t EntryCount() const { return entries_.size(); }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    // What the log's writing thread shares with the view; it outlives the view for a handler
    // still running when the view goes.
    struct Incoming {
        std::mutex lock;
        std::deque<FLogEntryPtr> queue; // under lock
        FLogView* view = nullptr;       // under lock; none once the view stopped following
        std::atomic<bool> drainPosted{false};
    };

    void Follow(bool on);
    void CatchUp();
    void Drain();
    void Trim();
    void Rebuild();
    void ScrollToEnd();
    bool Passes(const FLogEntry& entry) const;
    void Copy();
    void ShowError(const QString& message, const std::exception& failure);

    std::deque<FLogEntryPtr> entries_;
    std::unordered_set<std::int64_t> taken_;
    std::int64_t lastNumber_ = 0;
    std::shared_ptr<Incoming> incoming_;
    int subscription_ = 0;

    FLogModel* shown_ = nullptr;
    QComboBox* levelBox_ = nullptr;
    QAbstractButton* pause_ = nullptr;
    QListView* list_ = nullptr;
};

} // namespace FUI
