#include "fui/kit/FAva.h"

#include "fui/themes/FResources.h"
#include "fui/themes/FThemes.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace FUI {

namespace {

const char* const kClasses = "classes";
const char* const kMargin = "fuiMargin";
// Holds the accessible name last derived from the content, so NameControl can tell its own name
// from one set elsewhere.
const char* const kNameFromContent = "fuiNameFromContent";

// Qt evaluates style sheet rules on dynamic properties when a widget is polished, not when a
// property changes. Without this a new class would have no visible effect.
void Repolish(QWidget* w)
{
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

// Draws a flat button's content at 0.4 while the button is disabled, also when only a parent disabled it.
class DisabledOpacity : public QObject {
public:
    // A child of the button, so it is deleted with it. The first Update covers a button that is
    // already disabled.
    explicit DisabledOpacity(QAbstractButton* button) : QObject(button)
    {
        setObjectName(QStringLiteral("fuiDisabledOpacity"));
        button->installEventFilter(this);
        Update(button);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt also sends this event to a child when its parent is enabled or disabled. Returning
        // false lets the button handle the event itself.
        if (event->type() == QEvent::EnabledChange)
            Update(static_cast<QWidget*>(watched));
        return false;
    }
    static void Update(QWidget* button)
    {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
        // A widget has one graphics effect, and setting a new one deletes the old. An effect of
        // another type on the button is therefore replaced.
        if (!effect) {
            effect = new QGraphicsOpacityEffect(button);
            button->setGraphicsEffect(effect);
        }
        effect->setOpacity(button->isEnabled() ? 1.0 : 0.4);
        // At full opacity the effect only costs drawing time.
        effect->setEnabled(!button->isEnabled());
    }
};

template <class Control>
void NameControl(Control* control, const QString& content)
{
    // Content without an underscore gives no name and leaves the accessible name alone. After
    // "_Save" the name is "Save"; a later "_Open" replaces it, because it still equals the stored
    // value, while a name set by hand is kept.
    const QString name = FAva::NameFromContent(content);
    if (name.isEmpty())
        return;
    const QString before = control->accessibleName();
    // A name set by someone else stays; one set from an earlier content is replaced.
    if (before.isEmpty() || before == control->property(kNameFromContent).toString()) {
        control->setAccessibleName(name);
        control->setProperty(kNameFromContent, name);
    }
}

} // namespace

// Adding a class that is already there changes nothing and skips the repolish, which is
// comparatively costly.
QWidget* FAva::AddClass(QWidget* control, const QString& cls)
{
    if (!control || cls.isEmpty())
        return control;
    QStringList classes = Classes(control);
    if (!classes.contains(cls)) {
        classes << cls;
        control->setProperty(kClasses, classes);
        Repolish(control);
    }
    return control;
}

QWidget* FAva::RemoveClass(QWidget* control, const QString& cls)
{
    if (!control)
        return control;
    QStringList classes = Classes(control);
    if (classes.removeAll(cls) > 0) {
        control->setProperty(kClasses, classes);
        Repolish(control);
    }
    return control;
}

bool FAva::HasClass(const QWidget* control, const QString& cls)
{
    return control && Classes(control).contains(cls);
}

// A widget without the property, like a null one, has an empty list.
QStringList FAva::Classes(const QWidget* control)
{
    return control ? control->property(kClasses).toStringList() : QStringList();
}

QBrush FAva::Brush(const QString& text)
{
    return QBrush(FThemes::Parse(text));
}

QBrush FAva::Brush(QRgb argb)
{
    // fromRgba keeps the alpha channel; building a QColor directly from a QRgb would make it
    // opaque.
    return QBrush(QColor::fromRgba(argb));
}

FPathIcon* FAva::Stroke(const QString& path, double size, double thickness)
{
    auto* icon = new FPathIcon(path, size, thickness);
    // Pins the icon to its preferred size so that layouts cannot stretch it.
    icon->setFixedSize(icon->sizeHint());
    return icon;
}

FPathIcon* FAva::Icon(const QString& path, const QString& strokeKey, double size)
{
    return Resource(Stroke(path, size, 2), "stroke", strokeKey);
}

FContentButton* FAva::IconButton(const QString& path, const QString& label, const QString& tooltip, Action action,
                                 const QString& strokeKey)
{
    auto* button = new FContentButton();
    auto* text = new QLabel(label);
    QFont font = text->font();
    font.setPixelSize(11);
    text->setFont(font);
    text->setAlignment(Qt::AlignCenter);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    AddClass(text, QStringLiteral("iconlabel"));
    FPathIcon* icon = Icon(path, strokeKey, 20);
    auto* column = VStack({icon, text}, 3);
    column->SetItemAlignment(Qt::AlignHCenter);
    // Makes the column and everything in it invisible to the mouse, so a click on the icon or
    // label reaches the button.
    column->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->SetContent(column);
    button->SetPadding(QMargins(8, 5, 8, 5));
    button->setMinimumWidth(64);
    // The label is a child widget and not the button's own text, so the name must be set for
    // screen readers.
    button->setAccessibleName(label);
    return Flat(button, tooltip, std::move(action));
}

// Safe to apply to any kind of abstract button, but setFlat exists only on push buttons. Each call
// with an action adds another click handler, while the opacity helper is added once.
QAbstractButton* FAva::Flat(QAbstractButton* button, const QString& tooltip, Action action)
{
    if (!button)
        return button;
    AddClass(button, QStringLiteral("toolbar"));
    if (auto* push = qobject_cast<QPushButton*>(button))
        push->setFlat(true);
    if (!tooltip.isEmpty())
        button->setToolTip(tooltip);
    OnClick(button, std::move(action));
    // Looks for the helper by its object name among the direct children, so a repeated call does
    // not install a second filter.
    if (!button->findChild<QObject*>(QStringLiteral("fuiDisabledOpacity"), Qt::FindDirectChildrenOnly))
        new DisabledOpacity(button);
    return button;
}

// Content turns an underscore into an access key and derives the accessible name from it. Unlike
// Flat, this adds no fading while disabled.
FContentButton* FAva::ToolbarButton(const QString& content, const QString& tooltip, Action action)
{
    auto* button = new FContentButton();
    Content(static_cast<QAbstractButton*>(button), content);
    if (!tooltip.isEmpty())
        button->setToolTip(tooltip);
    OnClick(button, std::move(action));
    AddClass(button, QStringLiteral("toolbar"));
    return button;
}

// The given widget becomes the button's content, and no accessible name is derived; the caller
// sets one where it is needed.
FContentButton* FAva::ToolbarButton(QWidget* content, const QString& tooltip, Action action)
{
    auto* button = new FContentButton();
    button->SetContent(content);
    if (!tooltip.isEmpty())
        button->setToolTip(tooltip);
    OnClick(button, std::move(action));
    AddClass(button, QStringLiteral("toolbar"));
    return button;
}

FBox* FAva::Divider(const QString& brushKey)
{
    auto* line = new FBox();
    line->setFixedWidth(1);
    line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    Resource(line, "background", brushKey);
    // Leaves 6 pixels at each side and 8 above and below the line.
    Margin(line, 6, 8, 6, 8);
    return line;
}

FBox* FAva::Card(QWidget* child, const QString& backgroundKey, const QString& borderKey)
{
    auto* box = new FBox();
    box->SetPadding(QMargins(12, 12, 12, 12))->SetBorderThickness(QMargins(1, 1, 1, 1))->SetCornerRadius(6);
    Resource(box, "background", backgroundKey);
    Resource(box, "borderBrush", borderKey);
    box->SetChild(child);
    return box;
}

FBox* FAva::Bar(QWidget* child, bool atTop, const QString& backgroundKey, const QString& borderKey)
{
    auto* box = new FBox();
    // The border goes on the edge that faces the rest of the window: at the bottom for a bar at
    // the top, at the top otherwise.
    box->SetPadding(QMargins(8, 4, 8, 4))->SetBorderThickness(atTop ? QMargins(0, 0, 0, 1) : QMargins(0, 1, 0, 0));
    Resource(box, "background", backgroundKey);
    Resource(box, "borderBrush", borderKey);
    box->SetChild(child);
    return box;
}

QPlainTextEdit* FAva::CodeBox(int lines)
{
    auto* box = new QPlainTextEdit();
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setTabChangesFocus(false);
    // Counts 18 pixels a line plus 12 for the frame and padding, so 5 lines give 102. A larger
    // font shows fewer lines.
    box->setFixedHeight(lines * 18 + 12);
    AddClass(box, QStringLiteral("code"));
    return box;
}

FStack* FAva::HStack(const QList<QWidget*>& children, int spacing)
{
    return (new FStack(Qt::Horizontal, spacing))->Add(children);
}

FStack* FAva::VStack(const QList<QWidget*>& children, int spacing)
{
    return (new FStack(Qt::Vertical, spacing))->Add(children);
}

// Appends the children in order, by the kind of panel: an FStack through its own Add, an FBox
// through its layout, any other widget through the layout it has or a new vertical one without
// margins.
QWidget* FAva::Children(QWidget* panel, const QList<QWidget*>& children)
{
    if (!panel)
        return panel;
    if (auto* stack = qobject_cast<FStack*>(panel)) {
        stack->Add(children);
        return panel;
    }
    if (auto* box = qobject_cast<FBox*>(panel)) {
        for (QWidget* child : children)
            FStack::Insert(static_cast<QBoxLayout*>(box->layout()), -1, child);
        return panel;
    }
    QLayout* layout = panel->layout();
    if (!layout) {
        layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    for (QWidget* child : children) {
        if (auto* boxLayout = qobject_cast<QBoxLayout*>(layout))
            FStack::Insert(boxLayout, -1, child);
        else
            layout->addWidget(child);
    }
    return panel;
}

QAbstractButton* FAva::Content(QAbstractButton* control, const QString& content)
{
    if (!control)
        return control;
    control->setText(Mnemonic(content));
    NameControl(control, content);
    return control;
}

QLabel* FAva::Content(QLabel* control, const QString& content)
{
    if (!control)
        return control;
    control->setText(Mnemonic(content));
    NameControl(control, content);
    return control;
}

QAction* FAva::Content(QAction* control, const QString& content)
{
    if (!control)
        return control;
    control->setText(Mnemonic(content));
    const QString name = NameFromContent(content);
    // An action has no accessible name, so the text without access-key marks goes into the icon
    // text, which tool buttons show.
    if (!name.isEmpty())
        control->setIconText(name);
    return control;
}

FContentButton* FAva::Content(FContentButton* control, QWidget* content)
{
    if (control)
        control->SetContent(content);
    return control;
}

// An empty result means that the content has no underscore, so the visible text already serves as
// the name.
QString FAva::NameFromContent(const QString& content)
{
    return content.contains(u'_') ? WithoutUnderscores(content) : QString();
}

// An underscore is dropped and the character after it is copied as it is, which also resolves
// doubled ones: "_Save" gives "Save" and "a__b" gives "a_b". One at the very end has nothing to
// mark and stays.
QString FAva::WithoutUnderscores(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 1 < text.size()) {
            out += text[++i];
            continue;
        }
        out += text[i];
    }
    return out;
}

// Translates underscore access keys to Qt's ampersand form: "_Save" becomes "&Save", "a__b"
// becomes "a_b" and a last "_" stays. Qt shows "&&" as one ampersand, so "R&D" becomes "R&&D" and
// does not make D an access key.
QString FAva::Mnemonic(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'_' && i + 1 < text.size()) {
            const QChar next = text[++i];
            if (next == u'_')
                out += u'_';
            else if (next == u'&')
                out += QStringLiteral("&&");
            else
                out += u'&', out += next;
        } else if (c == u'&') {
            out += QStringLiteral("&&");
        } else {
            out += c;
        }
    }
    return out;
}

QWidget* FAva::Margin(QWidget* control, int all)
{
    return Margin(control, all, all, all, all);
}

QWidget* FAva::Margin(QWidget* control, int left, int top, int right, int bottom)
{
    if (!control)
        return control;
    // Stored before FStack is told, so that MarginOf already returns the new value during the
    // update.
    control->setProperty(kMargin, QVariant::fromValue(QMargins(left, top, right, bottom)));
    FStack::UpdateMargin(control);
    return control;
}

// No stored margin, or no control, counts as zero on all sides.
QMargins FAva::MarginOf(const QWidget* control)
{
    const QVariant v = control ? control->property(kMargin) : QVariant();
    return v.isValid() ? v.value<QMargins>() : QMargins();
}

// An empty action is not connected, since calling it would throw on the first trigger. With the
// item as context, the connection ends when the item is destroyed.
QAction* FAva::OnClick(QAction* item, Action action)
{
    if (item && action)
        QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] { action(); });
    return item;
}

QAbstractButton* FAva::OnClick(QAbstractButton* button, Action action)
{
    // The lambda drops the checked flag that the signal carries.
    if (button && action)
        QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

// The action gets the new index, which is -1 when nothing is selected. The signal also fires when
// code changes the selection, not only the user.
QComboBox* FAva::OnSelectionChanged(QComboBox* selector, std::function<void(int)> action)
{
    if (selector && action)
        QObject::connect(selector, &QComboBox::currentIndexChanged, selector, std::move(action));
    return selector;
}

QTabWidget* FAva::OnSelectionChanged(QTabWidget* selector, std::function<void(int)> action)
{
    if (selector && action)
        QObject::connect(selector, &QTabWidget::currentChanged, selector, std::move(action));
    return selector;
}

QListWidget* FAva::OnSelectionChanged(QListWidget* selector, std::function<void(QListWidgetItem*)> action)
{
    // Only the new item is passed on. It is null when the list has no current item, for example
    // after it was cleared, so the action must allow for that.
    if (selector && action)
        QObject::connect(selector, &QListWidget::currentItemChanged, selector,
                         [action = std::move(action)](QListWidgetItem* now, QListWidgetItem*) { action(now); });
    return selector;
}

namespace {
QKeySequence Gesture(const QString& gesture)
{
    const QKeySequence keys = QKeySequence::fromString(gesture.trimmed(), QKeySequence::PortableText);
    bool ok = !gesture.trimmed().isEmpty() && keys.count() > 0;
    for (int i = 0; ok && i < keys.count(); ++i)
        ok = keys[i].key() != Qt::Key_unknown && keys[i].key() != 0;
    if (!ok)
        throw std::invalid_argument("bad key gesture \xC2\xAB" + gesture.toStdString() + "\xC2\xBB");
    return keys;
}
} // namespace

QAction* FAva::HotKey(QAction* item, const QString& gesture)
{
    const QKeySequence keys = Gesture(gesture);
    if (item)
        item->setShortcut(keys);
    return item;
}

QAction* FAva::HotKeys(QAction* item, const QStringList& gestures)
{
    QList<QKeySequence> keys;
    for (const QString& gesture : gestures)
        keys << Gesture(gesture);
    if (keys.isEmpty())
        throw std::invalid_argument("no key gesture");
    if (item)
        item->setShortcuts(keys);
    return item;
}

// The property is named by string, so a misspelled name is not caught at compile time.
QObject* FAva::Resource(QObject* control, const char* property, const QString& key)
{
    FResources::App().Bind(control, property, key);
    return control;
}

} // namespace FUI
