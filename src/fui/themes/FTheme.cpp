#include "fui/themes/FTheme.h"

#include "fonda/settings/FSettings.h"
#include "fui/lang/FLang.h"
#include "fui/log/FLog.h"
#include "fui/themes/FResources.h"
#include "fui/themes/FThemeStyle.h"
#include "fui/themes/FThemes.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace FUI {

namespace {

// Object name that marks the mode groups, so Fill and UpdateMenus leave a menu's other groups and
// actions alone.
const char* const kGroupName = "fuiThemeModes";

struct State {
    FThemeMode mode = FThemeMode::System;
    // Not owned; null means mode changes are not saved. Detach has to be called before the
    // settings object is destroyed.
    FONDA::FSettings* settings = nullptr;
    QString key = QStringLiteral("ui.theme");
    std::mutex menusLock;
    std::vector<QPointer<QMenu>> menus;
    std::function<bool()> detector;
    // Cached platform answer; empty means it has to be read again.
    std::optional<bool> systemDark;
    // The variant last announced; empty until the first ApplyPalette.
    std::optional<bool> lastDark;
    bool ownPalette = false;
    bool readingSystem = false;
    bool changePending = false;
};

State& S()
{
    static State state;
    return state;
}

// Notices the platform's theme changes (sent to every window) and applies the theme once for all of them.
class Watcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The platform change reaches every window, but the pending flag and the zero timer fold
        // it into one: ten windows cause a single Apply, after the events of this round. The
        // cached answer is dropped first, or Apply would use the old variant.
        if (event->type() == QEvent::ThemeChange && !S().changePending) {
            S().changePending = true;
            QTimer::singleShot(0, this, [] {
                S().changePending = false;
                S().systemDark.reset();
                FTheme::Apply();
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

void Watch()
{
    static QPointer<Watcher> watcher;
    // The watcher is a child of the application and goes with it; the QPointer then turns null, so
    // a new application object gets a new watcher.
    if (!watcher && qApp) {
        watcher = new Watcher(qApp);
        qApp->installEventFilter(watcher);
    }
}

void SetAppPalette(const QPalette& palette)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setPalette(palette);
    else
        QGuiApplication::setPalette(palette);
}

bool DarkPalette(const QPalette& palette)
{
    // Dark means a background less light than its text; equal lightness counts as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QColor Lerp(const QColor& a, const QColor& b, double t)
{
    // Rounded per channel: from 100 to 200 with t = 0.25 gives 125. t has to stay within 0 and 1,
    // or a channel could leave its range.
    auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                  mix(a.alpha(), b.alpha()));
}

void UpdateMenus()
{
    // The lock is held while items are checked. setChecked does not emit triggered, the signal
    // that calls SetMode, so this does not come back here and lock twice.
    std::lock_guard guard(S().menusLock);
    std::erase_if(S().menus, [](const QPointer<QMenu>& m) { return m.isNull(); });
    for (const QPointer<QMenu>& menu : S().menus)
        for (QAction* action : menu->actions())
            if (action->data().isValid() && action->actionGroup() &&
                action->actionGroup()->objectName() == QLatin1String(kGroupName))
                action->setChecked(action->data().toInt() == static_cast<int>(S().mode));
}

} // namespace

FThemeEvents& FTheme::Events()
{
    static FThemeEvents* const events = new FThemeEvents();
    return *events;
}

FThemeMode FTheme::Mode()
{
    return S().mode;
}

void FTheme::SetMode(FThemeMode mode)
{
    S().mode = mode;
    if (S().settings) {
        // A failed save is only logged: the new mode still takes effect for this run.
        try {
            S().settings->Change(S().key, FThemeModeName(mode));
        } catch (const std::exception& failure) {
            FLog::Warning("tema non salvato: " + QString::fromUtf8(failure.what()));
        }
    }
    UpdateMenus();
    Apply();
    // Sent even when the mode is the same as before, and after Apply, so listeners already see the
    // new colours.
    emit Events().ModeChanged(mode);
}

bool FTheme::IsDark()
{
    switch (S().mode) {
    case FThemeMode::Light:
        return false;
    case FThemeMode::Dark:
        return true;
    case FThemeMode::System:
        break;
    }
    return SystemIsDark();
}

bool FTheme::SystemIsDark()
{
    State& s = S();
    // The detector is asked on each call and its answer is not cached.
    if (s.detector)
        return s.detector();
    if (s.systemDark)
        return *s.systemDark;
    // Swapping the palette sends change events whose handlers may ask again; they get the last
    // announced variant instead of starting a second read.
    if (s.readingSystem)
        return s.lastDark.value_or(false);
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    if (!s.ownPalette) {
        s.systemDark = DarkPalette(QGuiApplication::palette());
        return *s.systemDark;
    }
    // Our palette covers the platform's: drop it for a moment to read the platform's own, then put it back.
    s.readingSystem = true;
    SetAppPalette(QPalette());
    s.systemDark = DarkPalette(QGuiApplication::palette());
    s.readingSystem = false;
    // The platform's palette is in place now; false makes the next ApplyPalette set ours again
    // even if the variant stayed the same.
    s.ownPalette = false;
    return *s.systemDark;
}

void FTheme::Remember(FONDA::FSettings& settings, const QString& key, FThemeMode fallback)
{
    State& s = S();
    // Detached while the mode is loaded, so the SetMode below does not write the value just read,
    // or the fallback, to any settings. An unknown stored name also gives the fallback.
    s.settings = nullptr;
    s.key = key;
    FThemeMode mode = fallback;
    // Contains first: a getter would write the default back, and reading must write nothing.
    if (settings.Contains(key))
        mode = FThemeModeFromName(settings.GetString(key, QString())).value_or(fallback);
    SetMode(mode);
    s.settings = &settings;
}

void FTheme::Detach()
{
    S().settings = nullptr;
}

QString FTheme::Key()
{
    return S().key;
}

void FTheme::Fill(QMenu* menu)
{
    if (!menu)
        throw std::invalid_argument("FTheme: no menu to fill");
    menu->clear();
    // clear() removes the actions, but the group is a child of the menu and would stay behind at
    // each refill.
    for (QActionGroup* old : menu->findChildren<QActionGroup*>(QLatin1String(kGroupName), Qt::FindDirectChildrenOnly))
        delete old;
    auto* group = new QActionGroup(menu);
    group->setObjectName(QLatin1String(kGroupName));
    group->setExclusive(true);
    for (FThemeMode mode : {FThemeMode::Light, FThemeMode::Dark, FThemeMode::System}) {
        const QString name = FThemeModeName(mode);
        QAction* item = menu->addAction(QString());
        FLang::Tr(item, "fui.theme." + name.toLower(),
                  mode == FThemeMode::System ? QStringLiteral("As the system") : name);
        item->setCheckable(true);
        item->setData(static_cast<int>(mode));
        item->setChecked(mode == S().mode);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, item, [mode] { SetMode(mode); });
    }
    std::lock_guard guard(S().menusLock);
    // A menu filled again is taken out first, so it is listed once.
    std::erase_if(S().menus, [menu](const QPointer<QMenu>& m) { return m.isNull() || m == menu; });
    S().menus.emplace_back(menu);
}

QPalette FTheme::Palette(bool dark)
{
    const FResources& res = FResources::App();
    const FThemes standard = FThemes::Standard();
    auto colour = [&](const char* key) {
        const QString name = QString::fromLatin1(key);
        const auto& table = dark ? standard.Dark() : standard.Light();
        // The application's table comes first, then the standard theme, then gray, always for the
        // requested variant rather than the one in effect.
        return res.Color(name, dark, table.value(name, QColor(Qt::gray)));
    };
    const QColor back = colour("Back");
    const QColor panel = colour("Panel");
    const QColor ink = colour("Ink");
    const QColor soft = colour("InkSoft");
    const QColor border = colour("Border");
    const QColor tree = colour("Tree");
    const QColor accent = res.Color(FResources::AccentKey, dark, QColor(0x1c, 0x7e, 0xd6));

    QPalette p;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        // Disabled text is the soft ink moved a quarter of the way towards the background.
        const QColor text = off ? Lerp(soft, back, 0.25) : ink;
        p.setColor(group, QPalette::Window, back);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, off ? back : panel);
        p.setColor(group, QPalette::AlternateBase, tree);
        p.setColor(group, QPalette::ToolTipBase, panel);
        p.setColor(group, QPalette::ToolTipText, ink);
        p.setColor(group, QPalette::PlaceholderText, soft);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, panel);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        // A dark panel is lightened far less: a channel of 40 becomes 57 with 0.08, while 240 in
        // the light variant becomes 248 with 0.5.
        p.setColor(group, QPalette::Light, Lerp(panel, Qt::white, dark ? 0.08 : 0.5));
        p.setColor(group, QPalette::Midlight, Lerp(panel, border, 0.5));
        p.setColor(group, QPalette::Mid, border);
        p.setColor(group, QPalette::Dark, Lerp(border, ink, 0.3));
        p.setColor(group, QPalette::Shadow, Lerp(border, Qt::black, 0.5));
        p.setColor(group, QPalette::Highlight, off ? border : accent);
        p.setColor(group, QPalette::HighlightedText, off ? text : QColor(Qt::white));
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::LinkVisited, Lerp(accent, ink, 0.3));
    }
    return p;
}

void FTheme::Apply()
{
    FResources::App().Refresh();
}

void FTheme::ApplyPalette()
{
    State& s = S();
    if (s.readingSystem)
        return;
    const bool dark = IsDark();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        Watch();
        FThemeStyle::Install();
        const QPalette palette = Palette(dark);
        if (!s.ownPalette || QGuiApplication::palette() != palette)
            SetAppPalette(palette);
        s.ownPalette = true;
    }
    if (s.lastDark != dark) {
        s.lastDark = dark;
        emit Events().DarkChanged(dark);
    }
}

void FTheme::SetSystemDetector(std::function<bool()> detector)
{
    S().detector = std::move(detector);
    // Only the cached answer is dropped; the new detector shows in the colours at the next Apply.
    // An empty function brings back the platform reading.
    S().systemDark.reset();
}

} // namespace FUI
