/*
 * Lays out a fixed-width message dialog and reports once which button closed it. A click goes
 * through Press, which stores the index and accepts; every accept or reject ends in done, which
 * emits Completed after QDialog has finished closing. The height is computed from the wrapped
 * content when the dialog is shown and whenever FitHeight is called.
 */
#include "fui/dialogs/FDialogBox.h"

#include "fui/kit/FAva.h"
#include "fui/kit/FBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace FUI {

namespace {
constexpr int kWidth = 460;
}

FDialogBox::FDialogBox(FDialogKind kind, const QString& title, const QString& message, QWidget* extra,
                       const QStringList& buttons, QWidget* parent)
    : QDialog(parent), kind_(kind), extra_(extra)
{
    setWindowTitle(title);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setSizeGripEnabled(false);
    setFixedWidth(kWidth);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(18);

    auto* top = new QHBoxLayout();
    top->setSpacing(16);
    auto* sign = new QLabel(FDialogKindSign(kind));
    QFont signFont = sign->font();
    signFont.setPixelSize(20);
    signFont.setBold(true);
    sign->setFont(signFont);
    sign->setAlignment(Qt::AlignCenter);
    QPalette signPalette = sign->palette();
    signPalette.setColor(QPalette::WindowText, Qt::white);
    sign->setPalette(signPalette);
    auto* circle = new FBox();
    circle->setObjectName(QStringLiteral("sign"));
    circle->SetBackground(FDialogKindColor(kind));
    // Half of the 34 pixel side, which makes the square box a circle.
    circle->SetCornerRadius(17);
    circle->setFixedSize(34, 34);
    circle->SetChild(sign);
    top->addWidget(circle, 0, Qt::AlignTop);

    auto* middle = new QVBoxLayout();
    middle->setSpacing(12);
    message_ = new QLabel(message);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Without this QLabel would guess the format, and a message that looks like HTML would be
    // rendered instead of shown as written.
    message_->setTextFormat(Qt::PlainText);
    middle->addWidget(message_);
    if (extra_)
        middle->addWidget(extra_);
    top->addLayout(middle, 1);
    root->addLayout(top);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        auto* button = new QPushButton(FAva::Mnemonic(buttons[i]));
        button->setMinimumWidth(84);
        button->setAccessibleName(FAva::WithoutUnderscores(buttons[i]));
        // Only the last button answers Enter, wherever the focus is.
        button->setAutoDefault(false);
        // Each click handler needs its own copy of the index, because i has moved on by the time a
        // button is clicked.
        const int index = static_cast<int>(i);
        connect(button, &QPushButton::clicked, this, [this, index] { Press(index); });
        row->addWidget(button);
        buttons_.append(button);
    }
    if (!buttons_.isEmpty()) {
        buttons_.last()->setDefault(true);
        FAva::AddClass(buttons_.last(), QStringLiteral("accent"));
    }
    root->addLayout(row);
}

void FDialogBox::Press(int index)
{
    // An index without a button is ignored and the dialog stays open.
    if (index < 0 || index >= buttons_.size())
        return;
    // Must be stored before accept, which leads to done and emits Completed with this value.
    result_ = index;
    accept();
}

// The message wraps, so its height depends on the width: the layout is asked for its height at the
// fixed 460 pixels, not for its plain size hint. The result never goes below the layout's minimum.
void FDialogBox::FitHeight()
{
    QLayout* root = layout();
    root->activate();
    const int h = root->hasHeightForWidth() ? root->totalHeightForWidth(kWidth) : root->totalSizeHint().height();
    setFixedHeight(std::max(h, root->totalMinimumSize().height()));
}

void FDialogBox::showEvent(QShowEvent* event)
{
    // Runs before the base class, so the height is settled when QDialog positions the window.
    FitHeight();
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example on restoring a minimized
    // window. The focus and selection the user had then stay untouched.
    if (event->spontaneous())
        return;
    if (input_) {
        input_->setFocus(Qt::OtherFocusReason);
        input_->selectAll();
    } else if (!buttons_.isEmpty()) {
        buttons_.last()->setFocus(Qt::OtherFocusReason);
    }
}

// Accepting, rejecting and Escape all arrive here. The code is not used for the result: result_
// still holds -1 unless Press set it. The flag keeps a second call from emitting Completed again.
void FDialogBox::done(int code)
{
    QDialog::done(code);
    if (completed_)
        return;
    completed_ = true;
    emit Completed(result_);
}

} // namespace FUI
