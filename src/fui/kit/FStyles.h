#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QApplication;
class QWidget;

namespace FUI {

// Style sheets built in code. A style is started for a kind of control (a Qt style sheet type selector such
// as "QPushButton" or "QTabBar::tab"), restricted to a style class when one is given (see FAva::AddClass),
// and gets setters in style sheet syntax. Values may name theme resources: "{Ink}" is the colour of the key
// in the variant in effect, "{Ink@0.4}" the same at 40 % of its alpha, "{Panel+Ink@0.1}" the mix of the two
// at 0.1 (FColor::Mix). Applied sheets are generated again whenever the resources or the variant change, so
// light and dark stay in step. Setters the style sheet engine cannot express ("letter-spacing") are applied
// to the matching widgets' fonts when they are polished.
class FStyles {
public:
    struct Setter {
        QString property;
        QString value;
    };
    struct Style {
        QString kind;
        QString cls;
        std::vector<Setter> setters;
    };

    // Starts a new style.
    FStyles& For(const QString& kind, const QString& cls = QString());
    // Adds a setter to the style started last; throws std::logic_error("Call For before Set") without one.
    FStyles& Set(const QString& property, const QString& value);

    // Adds all the styles to the application's / the control's sheet; later applications come after the
    // earlier ones and win over them.
    void Apply(QApplication* application) const;
    void Apply(QWidget* control) const;

    // The style sheet text for a variant / for the variant in effect.
    QString Sheet(bool dark) const;
    QString Sheet() const;

    const std::vector<Style>& Styles() const { return styles_; }

    // The selector of a kind restricted to a class: "QPushButton[classes~=\"toolbar\"]",
    // "QTabBar[classes~=\"x\"]::tab".
    static QString Selector(const QString& kind, const QString& cls);
    // A value with its resource references replaced; throws std::invalid_argument for a malformed reference.
    // A key missing from the resources gives "transparent".
    static QString Resolve(const QString& value, bool dark);

    // The program's base style sheet (sizes and paddings of the common controls and the kit's classes, with
    // colours from the theme resources).
    static FStyles Clean();

    // Removes what Apply added to the application (tests, and a restart of the look).
    static void Reset(QApplication* application);

private:
    std::vector<Style> styles_;
};

} // namespace FUI
