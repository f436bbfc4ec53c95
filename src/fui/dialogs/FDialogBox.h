#pragma once

#include "fui/dialogs/FDialogKind.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

namespace FUI {

// A message dialog: the kind's sign at the left, the message (and an optional extra control under it) in the
// middle, the buttons in a row at the bottom right. Pressing button i sets Result to i and closes it; Escape
// or any other way of closing leaves -1. The last button is the default one (class "accent"). Width 460,
// height from its content, not resizable.
class FDialogBox : public QDialog {
    Q_OBJECT
public:
    FDialogBox(FDialogKind kind, const QString& title, const QString& message, QWidget* extra,
               const QStringList& buttons, QWidget* parent = nullptr);

    // The index of the pressed button, -1 until one is pressed.
    int Result() const { return result_; }
    const QList<QPushButton*>& Buttons() const { return buttons_; }
    FDialogKind Kind() const { return kind_; }
    QLabel* Message() const { return message_; }
    QWidget* Extra() const { return extra_; }
    // The text box that gets the focus (all selected) when the dialog opens; none by default.
    QLineEdit* Input() const { return input_; }
    void SetInput(QLineEdit* input) { input_ = input; }

    // Presses button i (as a click would).
    void Press(int index);
    // Sizes the height to the content again (after the content changed its size).
    void FitHeight();

signals:
    // Once, when the dialog has closed; with Result.
    void Completed(int result);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int code) override;

private:
    FDialogKind kind_;
    int result_ = -1;
    bool completed_ = false;
    QList<QPushButton*> buttons_;
    QLabel* message_ = nullptr;
    QWidget* extra_ = nullptr;
    QLineEdit* input_ = nullptr;
};

} // namespace FUI
