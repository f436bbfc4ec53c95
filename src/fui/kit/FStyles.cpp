#include "fui/kit/FStyles.h"

#include "fui/kit/FColor.h"
#include "fui/themes/FResources.h"
#include "fui/themes/FTheme.h"
#include "fui/themes/FThemes.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

#include <cmath>
#include <stdexcept>

namespace FUI {

namespace {

const char* const kHolder = "fuiStyles";

// Setters the style sheet engine does not know; applied to the widgets' fonts instead.
bool FontOnly(const QString& property)
{
    return property == QLatin1String("letter-spacing");
}

// A token starting with # is a literal colour, anything else a resource key. The standard theme's
// colour for the key is handed to the resources as the fallback, with a fixed blue for an accent
// key the standard theme lacks. The whole reference is passed in only for the error text:
// "{Panel+@0.1}" has an empty second operand and throws.
QColor Operand(const QString& token, bool dark, const QString& reference)
{
    const QString name = token.trimmed();
    if (name.startsWith(u'#'))
        return FThemes::Parse(name);
    if (name.isEmpty())
        throw std::invalid_argument("bad resource reference \xC2\xAB" + reference.toStdString() + "\xC2\xBB");
    const FThemes standard = FThemes::Standard();
    QColor fallback = (dark ? standard.Dark() : standard.Light()).value(name);
    if (!fallback.isValid() && name == FResources::AccentKey)
        fallback = QColor(0x1c, 0x7e, 0xd6);
    return FResources::App().Color(name, dark, fallback);
}

double Factor(const QString& text, const QString& reference)
{
    bool ok = false;
    const double t = text.trimmed().toDouble(&ok);
    if (!ok)
        throw std::invalid_argument("bad resource reference \xC2\xAB" + reference.toStdString() + "\xC2\xBB");
    return t;
}

// One sheet set of a widget or of the application, generated again when the resources or the variant change.
class Holder : public QObject {
public:
    // The class has no Q_OBJECT, so HolderOf recognises it by this object name and a dynamic_cast.
    Holder(QObject* target, QObject* parent) : QObject(parent), target_(target)
    {
        setObjectName(QLatin1String(kHolder));
        connect(&FResources::App(), &FResources::Changed, this, &Holder::Regenerate);
    }
    // In order of application. Their text is joined in the same order, so at equal specificity a
    // later set wins.
    std::vector<FStyles> sets;

    // Replaces the target's whole style sheet, so the holder must have every set that is to stay
    // in effect. When the target is gone both casts give null and nothing happens.
    void Regenerate()
    {
        QString text;
        for (const FStyles& set : sets)
            text += set.Sheet();
        if (auto* app = qobject_cast<QApplication*>(target_.data()))
            app->setStyleSheet(text);
        else if (auto* widget = qobject_cast<QWidget*>(target_.data()))
            widget->setStyleSheet(text);
    }

private:
    QPointer<QObject> target_;
};

// Looks at direct children only, so a widget never picks up the holder of a descendant. A new
// holder gets the target as its parent and is deleted along with it.
Holder* HolderOf(QObject* target, bool create)
{
    for (QObject* child : target->children())
        if (child->objectName() == QLatin1String(kHolder))
            if (auto* holder = dynamic_cast<Holder*>(child))
                return holder;
    return create ? new Holder(target, target) : nullptr;
}

// Does for the font setters what the engine does with a selector: the class must be in the
// "classes" property and one of the comma-separated kinds must be a class the widget inherits.
// Everything from the first colon on is cut off, so "QTabBar::tab" is tested as "QTabBar". An
// empty kind or "*" fits any widget.
bool Matches(const QWidget* w, const FStyles::Style& style)
{
    if (!style.cls.isEmpty() && !w->property("classes").toStringList().contains(style.cls))
        return false;
    for (const QString& part : style.kind.split(u',')) {
        QString kind = part.trimmed();
        kind = kind.left(kind.indexOf(u':') < 0 ? kind.size() : kind.indexOf(u':'));
        if (kind.isEmpty() || kind == QLatin1String("*") || w->inherits(kind.toLatin1().constData()))
            return true;
    }
    return false;
}

void ApplyFont(QWidget* w, const std::vector<FStyles>& sets)
{
    for (const FStyles& set : sets)
        for (const FStyles::Style& style : set.Styles())
            for (const FStyles::Setter& setter : style.setters)
                if (setter.property == QLatin1String("letter-spacing") && Matches(w, style)) {
                    // "0.8px" and "0.8" both give 0.8; a value that is not a number leaves the
                    // font alone.
                    QString value = setter.value.trimmed();
                    if (value.endsWith(QLatin1String("px")))
                        value.chop(2);
                    bool ok = false;
                    const double spacing = value.toDouble(&ok);
                    QFont font = w->font();
                    // QFont keeps the spacing in 64ths: a nearer value counts as already set.
                    const bool same = font.letterSpacingType() == QFont::AbsoluteSpacing &&
                                      std::abs(font.letterSpacing() - spacing) <= 1.0 / 64;
                    // Setting an equal font again is avoided because widgets are notified of font
                    // changes. A spacing of 0.8 is held as 51/64, about 0.797, which lies within
                    // the tolerance.
                    if (ok && !same) {
                        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
                        w->setFont(font);
                    }
                }
}

// Puts the font-only setters on widgets as they are polished or change their classes.
class FontWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Runs for a great many events, so the cheap type test comes first. The filter returns
        // false on every path, which lets the event go on to its receiver.
        const auto type = event->type();
        if (type != QEvent::Polish && type != QEvent::DynamicPropertyChange)
            return false;
        if (!watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (type == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() != "classes")
            return false;
        // The application's sets go first, so that sets on the widget or its ancestors can
        // override them.
        if (Holder* app = HolderOf(qApp, false))
            ApplyFont(w, app->sets);
        for (QWidget* up = w; up; up = up->parentWidget())
            if (Holder* own = HolderOf(up, false))
                ApplyFont(w, own->sets);
        return false;
    }
};

void WatchFonts(const FStyles& styles)
{
    // The filter is installed once, and only when a set really holds a font setter. As a child of
    // the application it dies with it; the QPointer then reads null and a new application can get
    // its own.
    static QPointer<FontWatcher> watcher;
    if (watcher || !qApp)
        return;
    for (const FStyles::Style& style : styles.Styles())
        for (const FStyles::Setter& setter : style.setters)
            if (FontOnly(setter.property)) {
                watcher = new FontWatcher(qApp);
                qApp->installEventFilter(watcher);
                return;
            }
}

} // namespace

FStyles& FStyles::For(const QString& kind, const QString& cls)
{
    styles_.push_back({kind, cls, {}});
    return *this;
}

FStyles& FStyles::Set(const QString& property, const QString& value)
{
    // Set works on the last style, so there must be one.
    if (styles_.empty())
        throw std::logic_error("Call For before Set");
    styles_.back().setters.push_back({property, value});
    return *this;
}

// Each part of a comma list needs the class test, and it has to stand before the first colon,
// where the state or sub-control begins. "QPushButton:hover, QToolButton:hover" with "toolbar"
// becomes QPushButton[classes~="toolbar"]:hover, QToolButton[classes~="toolbar"]:hover.
QString FStyles::Selector(const QString& kind, const QString& cls)
{
    if (cls.isEmpty())
        return kind;
    QStringList parts;
    const QString attribute = QStringLiteral("[classes~=\"%1\"]").arg(cls);
    for (const QString& part : kind.split(u',')) {
        QString one = part.trimmed();
        const qsizetype colon = one.indexOf(u':');
        if (colon < 0)
            one += attribute;
        else
            one.insert(colon, attribute);
        parts << one;
    }
    return parts.join(QStringLiteral(", "));
}

QString FStyles::Resolve(const QString& value, bool dark)
{
    static const QRegularExpression reference(QStringLiteral("\\{([^{}]*)\\}"));
    QString out;
    qsizetype last = 0;
    auto it = reference.globalMatch(value);
    while (it.hasNext()) {
        const auto match = it.next();
        out += value.mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString inner = match.captured(1);
        const qsizetype at = inner.lastIndexOf(u'@');
        const QString colours = at < 0 ? inner : inner.left(at);
        QColor colour;
        if (const qsizetype plus = colours.indexOf(u'+'); plus >= 0) {
            // A mix has no default factor: "{Panel+Ink}" throws.
            if (at < 0)
                throw std::invalid_argument("bad resource reference \xC2\xAB" + inner.toStdString() + "\xC2\xBB");
            colour = FColor::Mix(Operand(colours.left(plus), dark, inner), Operand(colours.mid(plus + 1), dark, inner),
                                 Factor(inner.mid(at + 1), inner));
        } else {
            colour = Operand(colours, dark, inner);
            if (at >= 0 && colour.isValid()) {
                // For a single colour the factor scales the alpha it already has: alpha 0.5 with
                // factor 0.4 gives 0.2. Clamping keeps the result a valid alpha.
                const double factor = std::clamp(Factor(inner.mid(at + 1), inner), 0.0, 1.0);
                colour.setAlphaF(static_cast<float>(colour.alphaF() * factor));
            }
        }
        // An unknown key still has to yield a word the sheet engine can parse.
        out += colour.isValid() ? FColor::Css(colour) : QStringLiteral("transparent");
    }
    out += value.mid(last);
    return out;
}

QString FStyles::Sheet(bool dark) const
{
    QString text;
    for (const Style& style : styles_) {
        QString body;
        for (const Setter& setter : style.setters)
            if (!FontOnly(setter.property))
                body += QStringLiteral("  %1: %2;\n").arg(setter.property, Resolve(setter.value, dark));
        // A style with nothing but font setters has an empty body and gets no rule.
        if (!body.isEmpty())
            text += Selector(style.kind, style.cls) + QStringLiteral(" {\n") + body + QStringLiteral("}\n");
    }
    return text;
}

QString FStyles::Sheet() const
{
    // The variant is read at each call, so a regenerated sheet follows the one then in effect.
    return Sheet(FTheme::IsDark());
}

void FStyles::Apply(QApplication* application) const
{
    if (!application)
        throw std::invalid_argument("FStyles: no application");
    Holder* holder = HolderOf(application, true);
    // The holder gets a copy: styles added to this object afterwards do not reach the application.
    holder->sets.push_back(*this);
    WatchFonts(*this);
    holder->Regenerate();
}

void FStyles::Apply(QWidget* control) const
{
    if (!control)
        throw std::invalid_argument("FStyles: no control");
    Holder* holder = HolderOf(control, true);
    holder->sets.push_back(*this);
    WatchFonts(*this);
    holder->Regenerate();
    // Widgets that are already polished get no further Polish event, so the control and its
    // descendants are handled here.
    ApplyFont(control, holder->sets);
    for (QWidget* child : control->findChildren<QWidget*>())
        ApplyFont(child, holder->sets);
}

void FStyles::Reset(QApplication* application)
{
    if (!application)
        return;
    // Deleting the holder also ends its connection to Changed; otherwise the next resource change
    // would bring the sheet back.
    delete HolderOf(application, false);
    application->setStyleSheet(QString());
}

FStyles FStyles::Clean()
{
    FStyles s;
    s.For("QTabBar::tab").Set("font-size", "13px").Set("min-height", "30px").Set("padding", "4px 12px 4px 12px");
    // The selected tab stands out in both variants: the panel's colour, full ink and an accent line under it.
    s.For("QTabBar::tab")
        .Set("background", "transparent")
        .Set("color", "{InkSoft}")
        .Set("border", "0px")
        .Set("border-bottom", "2px solid transparent");
    s.For("QTabBar::tab:hover").Set("background", "{Ink@0.06}");
    s.For("QTabBar::tab:selected")
        .Set("background", "{Panel}")
        .Set("color", "{Ink}")
        .Set("border-bottom", "2px solid {Accent}");

    s.For("QPushButton")
        .Set("border-radius", "4px")
        .Set("padding", "4px 10px 4px 10px")
        .Set("background", "{Panel}")
        .Set("color", "{Ink}")
        .Set("border", "1px solid {Border}");
    s.For("QPushButton:hover").Set("background", "{Panel+Ink@0.06}");
    s.For("QPushButton:pressed").Set("background", "{Panel+Ink@0.12}");
    s.For("QPushButton:focus").Set("border-color", "{Accent}");
    s.For("QPushButton:disabled").Set("color", "{InkSoft}").Set("background", "{Back}");

    s.For("QPushButton", "accent")
        .Set("background", "{Accent}")
        .Set("color", "#ffffff")
        .Set("border", "1px solid {Accent}");
    s.For("QPushButton:hover", "accent").Set("background", "{Accent+#ffffff@0.12}");
    s.For("QPushButton:pressed", "accent").Set("background", "{Accent+#000000@0.12}");

    s.For("QPushButton, QToolButton", "toolbar").Set("background", "transparent").Set("border", "0px");
    s.For("QPushButton:hover, QToolButton:hover", "toolbar").Set("background", "{Ink@0.08}");
    s.For("QPushButton:pressed, QToolButton:pressed", "toolbar").Set("background", "{Ink@0.14}");
    s.For("QPushButton:disabled, QToolButton:disabled", "toolbar")
        .Set("background", "transparent")
        .Set("border", "0px");

    s.For("QPushButton", "small")
        .Set("font-size", "12px")
        .Set("min-width", "48px")
        .Set("padding", "3px 6px 3px 6px")
        .Set("text-align", "center");

    s.For("QLabel", "caption")
        .Set("font-size", "11px")
        .Set("font-weight", "600")
        .Set("letter-spacing", "0.8px")
        .Set("margin", "6px 0px 2px 0px");
    s.For("QLabel", "iconlabel").Set("font-size", "11px");

    s.For("QPlainTextEdit, QTextEdit, QLineEdit", "code")
        .Set("font-family", "\"Cascadia Mono\", Consolas, Menlo, monospace")
        .Set("font-size", "12px");

    s.For("QListView::item, QListWidget::item").Set("padding", "4px 8px 4px 8px").Set("min-height", "26px");

    s.For("QFrame", "droparea").Set("border", "1px solid #adb5bd").Set("border-radius", "8px");
    s.For("QFrame", "drop").Set("border", "2px solid #1c7ed6").Set("background", "rgba(28, 126, 214, 26)");
    return s;
}

} // namespace FUI
