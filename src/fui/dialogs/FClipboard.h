#pragma once

#include <QString>

class QWidget;

namespace FUI {

// The clipboard of the window that holds the control. Without a shown window around it:
// std::logic_error("FClipboard: the control is not in a window yet").
class FClipboard {
public:
    FClipboard() = delete;

    static void SetText(QWidget* control, const QString& text);
    static QString Text(QWidget* control);
    // Both forms of a copy: text/plain and text/html.
    static void SetTextAndHtml(QWidget* control, const QString& text, const QString& html);
};

} // namespace FUI
