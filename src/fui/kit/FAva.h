#pragma once

#include "fui/kit/FBox.h"
#include "fui/kit/FContentButton.h"
#include "fui/kit/FPathIcon.h"
#include "fui/kit/FStack.h"

#include <QBrush>
#include <QList>
#include <QMargins>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace FUI {

// The short builders every window is made with. Each returns the control it built or received, so calls
// chain. Colours are named by theme resource keys (FResources), so what is built follows light and dark.
class FAva {
public:
    FAva() = delete;
    using Action = std::function<void()>;

    // Style classes: the dynamic property "classes" (a list) that FStyles' selectors match.
    static QWidget* AddClass(QWidget* control, const QString& cls);
    static QWidget* RemoveClass(QWidget* control, const QString& cls);
    static bool HasClass(const QWidget* control, const QString& cls);
    static QStringList Classes(const QWidget* control);

    // A solid brush; colour texts are "#" and six hexadecimal digits (std::invalid_argument otherwise).
    static QBrush Brush(const QString& text);
    static QBrush Brush(QRgb argb);

    // A path shape size × size, the 24-grid path scaled by size / 24, stroke thickness × size / 24.
    static FPathIcon* Stroke(const QString& path, double size, double thickness);
    // Stroke(path, size, 2) whose colour follows the resource key.
    static FPathIcon* Icon(const QString& path, const QString& strokeKey, double size);
    // A flat button holding a column (spacing 3) of the icon (size 20) and the label (11 px, class
    // "iconlabel", centred); minimum width 64, padding 8, 5, 8, 5; accessible name = the label.
    static FContentButton* IconButton(const QString& path, const QString& label, const QString& tooltip,
                                      Action action, const QString& strokeKey = QStringLiteral("Ink"));
    // Class "toolbar", no background or border in any state, the tooltip and the click action; its content
    // is drawn at opacity 0.4 while it is (effectively) disabled.
    static QAbstractButton* Flat(QAbstractButton* button, const QString& tooltip, Action action);
    template <class Button>
    static Button* Flat(Button* button, const QString& tooltip, Action action)
    {
        Flat(static_cast<QAbstractButton*>(button), tooltip, std::move(action));
        return button;
    }
    // A button with that content (see Content), the action, the tooltip and class "toolbar".
    static FContentButton* ToolbarButton(const QString& content, const QString& tooltip, Action action);
    static FContentButton* ToolbarButton(QWidget* content, const QString& tooltip, Action action);

    // A vertical line 1 wide, margin 6, 8, 6, 8, coloured by the key.
    static FBox* Divider(const QString& brushKey = QStringLiteral("Border"));
    // Padding 12, border 1, corner radius 6.
    static FBox* Card(QWidget* child, const QString& backgroundKey = QStringLiteral("Panel"),
                      const QString& borderKey = QStringLiteral("Border"));
    // Padding 8, 4, 8, 4; a border line of 1 only on the side facing the content (bottom when at top).
    static FBox* Bar(QWidget* child, bool atTop, const QString& backgroundKey = QStringLiteral("Bar"),
                     const QString& borderKey = QStringLiteral("Border"));
    // A text box that takes Return, does not wrap, lines × 18 + 12 high, class "code".
    static QPlainTextEdit* CodeBox(int lines);

    static FStack* HStack(const QList<QWidget*>& children, int spacing = 0);
    static FStack* VStack(const QList<QWidget*>& children, int spacing = 0);
    // Appends to an FStack, or to the layout of any other panel (one is made when it has none).
    static QWidget* Children(QWidget* panel, const QList<QWidget*>& children);

    // Text content: "_" marks the access key ("_Apri" shows Apri with A underlined); a text holding "_" also
    // gives the accessible name without underscores, unless another accessible name was set before.
    static QAbstractButton* Content(QAbstractButton* control, const QString& content);
    static QLabel* Content(QLabel* control, const QString& content);
    static QAction* Content(QAction* control, const QString& content);
    // Control content (buttons made by this kit hold it laid out inside).
    static FContentButton* Content(FContentButton* control, QWidget* content);

    // The accessible name a text content gives, or the empty text when it holds no "_".
    static QString NameFromContent(const QString& content);
    // "_" + c → c (so "__" → "_"); a "_" at the very end stays.
    static QString WithoutUnderscores(const QString& text);
    // The same text with Qt's access-key marks: "_" + c → "&" + c, "__" → "_", "&" → "&&".
    static QString Mnemonic(const QString& text);

    // The outer margin (left, top, right, bottom) kept by the FStack or FBox that holds the control.
    static QWidget* Margin(QWidget* control, int all);
    static QWidget* Margin(QWidget* control, int left, int top, int right, int bottom);
    static QMargins MarginOf(const QWidget* control);

    static QAction* OnClick(QAction* item, Action action);
    static QAbstractButton* OnClick(QAbstractButton* button, Action action);
    // The action gets the newly selected index / item (-1 / null when none).
    static QComboBox* OnSelectionChanged(QComboBox* selector, std::function<void(int)> action);
    static QTabWidget* OnSelectionChanged(QTabWidget* selector, std::function<void(int)> action);
    static QListWidget* OnSelectionChanged(QListWidget* selector, std::function<void(QListWidgetItem*)> action);

    // Parses a gesture such as "Ctrl+C" and makes it the item's shortcut, shown in its menu; throws
    // std::invalid_argument("bad key gesture «...»") for one it cannot read.
    static QAction* HotKey(QAction* item, const QString& gesture);
    // The same with more gestures for the same item: the first is the one its menu shows.
    static QAction* HotKeys(QAction* item, const QStringList& gestures);

    // Binds a QColor or QBrush property of the control to the theme resource (FResources::Bind).
    static QObject* Resource(QObject* control, const char* property, const QString& key);
    template <class Control>
    static Control* Resource(Control* control, const char* property, const QString& key)
    {
        Resource(static_cast<QObject*>(control), property, key);
        return control;
    }
};

} // namespace FUI
