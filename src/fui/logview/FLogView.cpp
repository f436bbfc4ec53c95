#include "fui/logview/FLogView.h"

#include "fui/dialogs/FClipboard.h"
#include "fui/dialogs/FDialog.h"
#include "fui/dialogs/FFiles.h"
#include "fui/kit/FStyles.h"
#include "fui/lang/FLang.h"
#include "fui/logview/FLogLineTemplate.h"
#include "fui/logview/FLogModel.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

namespace FUI {

FLogView::FLogView(QWidget* parent) : QWidget(parent), incoming_(std::make_shared<Incoming>())
{
    shown_ = new FLogModel(this);

    levelBox_ = new QComboBox(this);
    levelBox_->addItems({FLang::T(QStringLiteral("fui.log.errors"), QStringLiteral("Errors")),
                         FLang::T(QStringLiteral("fui.log.warnings"), QStringLiteral("Warnings")),
                         FLang::T(QStringLiteral("fui.log.info"), QStringLiteral("Info")),
                         FLang::T(QStringLiteral("fui.log.debug"), QStringLiteral("Debug")),
                         FLang::T(QStringLiteral("fui.log.trace"), QStringLiteral("Trace"))});
    levelBox_->setCurrentIndex(static_cast<int>(FLogLevel::Trace));

    auto* pause = new QPushButton(FLang::T(QStringLiteral("fui.log.pause"), QStringLiteral("Pause")), this);
    pause->setCheckable(true);
    // A toggle has to show that it is on; the base styles give buttons no checked look.
    FStyles()
        .For(QStringLiteral("QPushButton:checked"))
        .Set(QStringLiteral("background"), QStringLiteral("{Accent}"))
        .Set(QStringLiteral("color"), QStringLiteral("#ffffff"))
        .Set(QStringLiteral("border"), QStringLiteral("1px solid {Accent}"))
        .Apply(pause);
    pause_ = pause;
    auto* clear = new QPushButton(FLang::T(QStringLiteral("fui.log.clear"), QStringLiteral("Clear")), this);
    auto* copy = new QPushButton(FLang::T(QStringLiteral("fui.log.copy"), QStringLiteral("Copy")), this);
    auto* save = new QPushButton(FLang::T(QStringLiteral("fui.log.save"), QStringLiteral("Save")), this);

    list_ = new QListView(this);
    list_->setModel(shown_);
    list_->setItemDelegate(new FLogLineTemplate(*shown_, list_));
    list_->setUniformItemSizes(true); // 5000 rows lay out without asking each for its size
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setWordWrap(false);
    QFont font;
    font.setFamilies({QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral("Menlo"),
                      QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    list_->setFont(font);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(levelBox_);
    row->addWidget(pause_);
    row->addWidget(clear);
    row->addWidget(copy);
    row->addWidget(save);
    row->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addLayout(row);
    column->addWidget(list_, 1);

    connect(levelBox_, &QComboBox::currentIndexChanged, this, [this] {
        Rebuild();
        ScrollToEnd();
    });
    connect(clear, &QPushButton::clicked, this, &FLogView::Clear);
    connect(copy, &QPushButton::clicked, this, &FLogView::Copy);
    connect(save, &QPushButton::clicked, this, [this] { SaveAsync(); });
}

QString FLogView::Title()
{
    return FLang::T(QStringLiteral("fui.log.savetitle"), SaveTitle);
}

FLogView::~FLogView()
{
    Follow(false);
}

void FLogView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event comes again after each hide, and hiding does not stop the following, so a
    // second subscription is refused here.
    if (subscription_ == 0)
        Follow(true);
}

bool FLogView::event(QEvent* event)
{
    // Leaving its window: stop following until it is shown in the next one.
    if (event->type() == QEvent::ParentAboutToChange)
        Follow(false);
    return QWidget::event(event);
}

void FLogView::Follow(bool on)
{
    if (on) {
        {
            // The view is set before the subscription, or the handler would discard entries
            // written in between.
            std::lock_guard guard(incoming_->lock);
            incoming_->view = this;
        }
        // Runs on the log's writing thread: queue the entry, and post one drain per burst.
        subscription_ = FLog::SubscribeWritten([in = incoming_](const FLogEntry& written) {
            auto entry = std::make_shared<const FLogEntry>(written);
            std::lock_guard guard(in->lock);
            if (!in->view)
                return;
            in->queue.push_back(std::move(entry));
            // exchange returns the old value, so only the entry that finds false posts: 200
            // entries queued before the UI thread gets to run cause one Drain. Posting under the
            // lock keeps Follow(false) from clearing the view halfway.
            if (!in->drainPosted.exchange(true))
                QMetaObject::invokeMethod(in->view, [view = in->view] { view->Drain(); }, Qt::QueuedConnection);
        });
        // Read after subscribing: an entry written around this moment may turn up both here and in
        // the queue, but does not fall between the two.
        CatchUp();
        return;
    }
    if (subscription_ != 0) {
        FLog::UnsubscribeWritten(subscription_);
        subscription_ = 0;
    }
    // A handler copied by the writing thread before the unsubscription may still run: it finds no view.
    std::lock_guard guard(incoming_->lock);
    incoming_->view = nullptr;
}

void FLogView::CatchUp()
{
    for (const FLogEntryPtr& entry : FLog::Recent()) {
        if (entry->Number <= lastNumber_)
            continue;
        entries_.push_back(entry);
        taken_.insert(entry->Number);
        lastNumber_ = entry->Number;
    }
    Trim();
    Rebuild();
    ScrollToEnd();
    // The list has not laid out its new rows yet; scroll once more when it has.
    QTimer::singleShot(0, this, &FLogView::ScrollToEnd);
}

void FLogView::Drain()
{
    // Reset before the swap, so an entry queued after the swap posts its own Drain. With the reset
    // last, an entry arriving between the two would find the flag still true and stay in the queue
    // until another one came.
    incoming_->drainPosted.store(false);
    std::deque<FLogEntryPtr> batch;
    {
        std::lock_guard guard(incoming_->lock);
        batch.swap(incoming_->queue);
    }
    std::deque<FLogEntryPtr> shown;
    for (FLogEntryPtr& entry : batch) {
        if (taken_.erase(entry->Number) > 0)
            continue; // the catch-up added it already
        lastNumber_ = std::max(lastNumber_, entry->Number);
        if (Passes(*entry))
            shown.push_back(entry);
        entries_.push_back(std::move(entry));
    }
    // Appended before trimming: in a batch larger than MaxEntries, Trim must find the rows of the
    // entries it drops, or they would stay in the model without an entry behind them.
    shown_->Append(std::move(shown));
    Trim();
    ScrollToEnd();
}

void FLogView::Trim()
{
    if (entries_.size() <= MaxEntries)
        return;
    const std::size_t surplus = entries_.size() - MaxEntries;
    // The shown rows are an ordered subset of the entries: the dropped ones among them lead the list.
    const std::deque<FLogEntryPtr>& rows = shown_->Rows();
    std::size_t shownDropped = 0;
    for (std::size_t i = 0; i < surplus; ++i) {
        // Both deques share the same entry objects, so comparing pointers is enough. With 5003
        // entries the surplus is 3; if entries 0 and 2 are shown and 1 is not, the count goes 1,
        // 1, 2 and two rows leave the model.
        if (shownDropped < rows.size() && rows[shownDropped] == entries_[i])
            ++shownDropped;
    }
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(surplus));
    shown_->RemoveFirst(static_cast<int>(shownDropped));
}

bool FLogView::Passes(const FLogEntry& entry) const
{
    // A higher level means more detail: index 1 (Warnings) lets levels 0 and 1 through. With
    // nothing selected the index is -1 and counts as 0.
    return static_cast<int>(entry.Level) <= std::max(0, levelBox_->currentIndex());
}

void FLogView::Rebuild()
{
    std::deque<FLogEntryPtr> rows;
    for (const FLogEntryPtr& entry : entries_) {
        if (Passes(*entry))
            rows.push_back(entry);
    }
    shown_->Replace(std::move(rows));
}

void FLogView::ScrollToEnd()
{
    // Pause holds only the scrolling; entries still arrive and old ones are still trimmed.
    if (!pause_->isChecked())
        list_->scrollToBottom();
}

void FLogView::Clear()
{
    // lastNumber_ is kept, so a later CatchUp does not bring the cleared entries back.
    entries_.clear();
    shown_->Replace({});
}

QString FLogView::Text() const
{
    QString text;
    for (const FLogEntryPtr& entry : shown_->Rows()) {
        text += entry->ToString();
        text += u'\n';
    }
    return text;
}

void FLogView::Copy()
{
    try {
        FClipboard::SetText(this, Text());
    } catch (const std::exception& failure) {
        FLog::Warning(QStringLiteral("log view: copy failed: ") + QString::fromUtf8(failure.what()));
    }
}

FAsync<std::optional<QString>> FLogView::SaveAsync()
{
    FAsync<std::optional<QString>> result;
    const QString suggested = QStringLiteral("log-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                              QStringLiteral(".txt");
    QPointer<FLogView> self(this);
    try {
        FFiles::SaveAsync(this, Title(), suggested,
                          {FLang::T(QStringLiteral("fui.log.text"), QStringLiteral("Text")) +
                           QStringLiteral("|*.txt;*.log")})
            .Then([self, result](const std::optional<QString>& path) {
                if (!path || !self) {
                    result.Complete(std::nullopt);
                    return;
                }
                try {
                    FFiles::WriteText(*path, self->Text());
                    result.Complete(path);
                } catch (const std::exception& failure) {
                    result.Complete(std::nullopt);
                    self->ShowError(FLang::T(QStringLiteral("fui.log.notsavedto"),
                                             QStringLiteral("The log could not be saved to «%1»."))
                                        .arg(*path),
                                    failure);
                }
            });
    } catch (const std::exception& failure) {
        result.Complete(std::nullopt);
        ShowError(FLang::T(QStringLiteral("fui.log.notsaved"), QStringLiteral("The log could not be saved.")), failure);
    }
    return result;
}

void FLogView::ShowError(const QString& message, const std::exception& failure)
{
    try {
        FDialog::Error(this, message, &failure, Title());
    } catch (const std::exception&) {
        // Not in a window: the log is the one place left to tell.
        FLog::Error(message, failure);
    }
}

} // namespace FUI
