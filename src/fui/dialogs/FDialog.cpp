/*
 * Builds message dialogs and hands their outcome back through an FAsync instead of blocking. The
 * message helpers fill in default titles and go through Box, which creates the FDialogBox and
 * passes it to Show; Show connects the completion, opens the dialog and returns. Each helper then
 * maps the pressed button's index to its own result type. A dialog or extra control passed in is
 * owned from the call on, so it is deleted when no window can be found.
 */
#include "fui/dialogs/FDialog.h"

#include "fui/dialogs/FDialogBox.h"
#include "fui/lang/FLang.h"
#include "fui/log/FLog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <stdexcept>
#include <string>

namespace FUI {

namespace {

// The key and fallback arrive as plain char pointers, so they are converted at run time;
// QStringLiteral would need literals here.
QString Or(const QString& text, const char* key, const char* fallback)
{
    return text.isEmpty() ? FLang::T(QString::fromLatin1(key), QString::fromLatin1(fallback)) : text;
}

QString Ok()
{
    return FLang::T(QStringLiteral("fui.ok"), QStringLiteral("OK"));
}

QString Cancel()
{
    return FLang::T(QStringLiteral("fui.cancel"), QStringLiteral("Cancel"));
}

// The "Details" expander of an error: a header that opens a read-only box with the failure's full text.
QWidget* Details(const QString& text)
{
    auto* panel = new QWidget();
    panel->setObjectName(QStringLiteral("details"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* header = new QToolButton();
    header->setText(FLang::T(QStringLiteral("fui.details"), QStringLiteral("Details")));
    header->setCheckable(true);
    header->setArrowType(Qt::RightArrow);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setAutoRaise(true);
    auto* box = new QPlainTextEdit(text);
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono;
    mono.setFamilies({QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral("Menlo"),
                      QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    box->setFont(mono);
    box->setMaximumHeight(220);
    box->setVisible(false);
    layout->addWidget(header, 0, Qt::AlignLeft);
    layout->addWidget(box);
    // The dialog has a fixed height, so opening or closing the box must make it measure itself
    // again. In a window that is not an FDialogBox only the arrow and the box change.
    QObject::connect(header, &QToolButton::toggled, panel, [header, box, panel](bool open) {
        header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        box->setVisible(open);
        if (auto* dialog = qobject_cast<FDialogBox*>(panel->window()))
            dialog->FitHeight();
    });
    return panel;
}

// Takes ownership of extra, which may be null. An input must lie inside extra, or be extra itself,
// because only extra is placed in the dialog.
FAsync<int> Box(QWidget* control, FDialogKind kind, const QString& title, const QString& message, QWidget* extra,
                const QStringList& buttons, QLineEdit* input = nullptr)
{
    QWidget* owner = nullptr;
    try {
        // The window is looked up before the dialog exists. If this throws, nothing owns extra
        // yet, so it is deleted here before the exception goes on.
        owner = FDialog::Owner(control, "FDialog");
    } catch (...) {
        delete extra;
        throw;
    }
    auto* dialog = new FDialogBox(kind, title, message, extra, buttons, owner);
    // Must come before Show, since the dialog reads its input when it is shown to decide where the
    // focus goes.
    dialog->SetInput(input);
    return FDialog::Show(owner, dialog);
}

} // namespace

// A control without a parent is its own window in Qt, so the null test alone would let it through;
// the visibility test stops it while it is not shown. The name in who starts the error text, so
// the caller can be told apart.
QWidget* FDialog::Owner(QWidget* control, const char* who)
{
    QWidget* window = control ? control->window() : nullptr;
    if (!window || !window->isVisible())
        throw std::logic_error(std::string(who) + ": the control is not in a window yet");
    return window;
}

// Owns the dialog from the call on: it is deleted when no window is found, and after closing
// otherwise. Callers must not delete it or keep it on the stack.
FAsync<int> FDialog::Show(QWidget* control, FDialogBox* dialog)
{
    if (!dialog)
        throw std::invalid_argument("FDialog: no dialog to show");
    QWidget* owner = nullptr;
    try {
        owner = Owner(control, "FDialog");
    } catch (...) {
        delete dialog;
        throw;
    }
    FAsync<int> result;
    // The flags are passed along because setParent with a parent alone clears the window flags,
    // which would turn the dialog into a child widget inside the owner.
    if (dialog->parentWidget() != owner)
        dialog->setParent(owner, dialog->windowFlags());
    // Deletion is deferred because this runs inside the dialog's own signal. It also keeps the
    // dialog's controls alive while the continuations of result run, which Ask needs.
    QObject::connect(dialog, &FDialogBox::Completed, dialog, [dialog, result](int index) {
        dialog->deleteLater();
        result.Complete(index);
    });
    // A dialog that goes with its owner before it closed still completes, as closed otherwise.
    QObject::connect(dialog, &QObject::destroyed, [result] { result.Complete(-1); });
    // Modal over its owner only, and without a nested event loop: the caller goes on at once.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    return result;
}

FAsync<void> FDialog::Info(QWidget* control, const QString& message, const QString& title)
{
    FAsync<void> done;
    Box(control, FDialogKind::Info, Or(title, "fui.info", "Information"), message, nullptr, {Ok()})
        .Then([done](int) { done.Complete(); });
    return done;
}

FAsync<void> FDialog::Warning(QWidget* control, const QString& message, const QString& title)
{
    FAsync<void> done;
    Box(control, FDialogKind::Warning, Or(title, "fui.warning", "Warning"), message, nullptr, {Ok()})
        .Then([done](int) { done.Complete(); });
    return done;
}

// The failure is read only during this call: its texts are copied into the log, the message and
// the details box, so the pointer need not outlive the call. Logging comes first, so the failure
// is recorded even when no window is found and Box throws.
FAsync<void> FDialog::Error(QWidget* control, const QString& message, const std::exception* failure,
                            const QString& title)
{
    QString shown = message;
    QWidget* extra = nullptr;
    if (failure) {
        FLog::Error(message, *failure);
        shown = message + QStringLiteral("\n\n") + QString::fromUtf8(failure->what());
        extra = Details(FLog::FailureText(*failure));
    }
    FAsync<void> done;
    Box(control, FDialogKind::Error, Or(title, "fui.error", "Error"), shown, extra, {Ok()})
        .Then([done](int) { done.Complete(); });
    return done;
}

FAsync<bool> FDialog::Confirm(QWidget* control, const QString& message, const QString& title,
                              const QString& okLabel)
{
    FAsync<bool> done;
    // Cancel is button 0 and the ok label button 1. Pressing Cancel gives 0 and closing otherwise
    // gives -1, so both complete with false.
    Box(control, FDialogKind::Question, Or(title, "fui.confirm", "Confirm"), message, nullptr,
        {Cancel(), okLabel.isEmpty() ? Ok() : okLabel})
        .Then([done](int index) { done.Complete(index == 1); });
    return done;
}

FAsync<std::optional<QString>> FDialog::Ask(QWidget* control, const QString& message, const QString& title,
                                            const QString& initial)
{
    auto* input = new QLineEdit(initial);
    // The dialog owns the edit, so the continuation holds a guarded pointer that turns null if the
    // edit is gone.
    QPointer<QLineEdit> edit(input);
    FAsync<std::optional<QString>> done;
    // The edit is passed twice: as the extra control, which places it and hands over ownership,
    // and as the input, which gets the focus.
    Box(control, FDialogKind::Question, Or(title, "fui.input", "Input"), message, input, {Cancel(), Ok()}, input)
        .Then([done, edit](int index) {
            // Runs while the dialog still exists: it is deleted only after its completion.
            if (index == 1)
                done.Complete(edit ? edit->text() : QString());
            else
                done.Complete(std::nullopt);
        });
    return done;
}

// Passes title and labels on as they are, with no defaults filled in. The last label becomes the
// default button.
FAsync<int> FDialog::Choose(QWidget* control, FDialogKind kind, const QString& title, const QString& message,
                            const QStringList& buttons)
{
    return Box(control, kind, title, message, nullptr, buttons);
}

} // namespace FUI
