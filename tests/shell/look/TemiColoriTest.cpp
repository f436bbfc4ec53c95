/*
 * Checks the colour themes from lookup to effect. Trova turns a name, and the window's variant
 * when the name is not a theme's, into a theme; Accento then puts its accents into the program's
 * resources and palette, and Applica its colours into a terminal model. Theme mode and accents are
 * shared by the whole process, so tests that depend on them set them first.
 */
#include "LookFixture.h"

#include "fui/themes/FResources.h"
#include "fui/themes/FTheme.h"
#include "shell/look/TemiColori.h"
#include "terminal/model/FTerminale.h"

#include <QPalette>

using FONDA::RENDER::FTerminale;
using FUI::FResources;
using FUI::FTheme;
using FUI::FThemeMode;

namespace Nivara::Test {
namespace {

class Temi : public LookFixture {
protected:
    // Leaves the light mode behind, whichever one a test ended in.
    void TearDown() override { FTheme::SetMode(FThemeMode::Light); }
};

TEST_F(Temi, TenThemesInMenuOrder)
{
    QStringList nomi;
    for (const TemaColori& tema : TemiColori::Tutti())
        nomi << tema.Nome;
    // Compares names and order exactly, so a theme added, renamed or moved must be changed here
    // too.
    EXPECT_EQ(nomi, QStringList({"Scuro", "Chiaro", "Rosa", "Rosa scuro", "Solarized scuro", "Solarized chiaro",
                                 "Monokai", "Dracula", "Fosfori verdi", "Ambra"}));
}

TEST_F(Temi, TrovaIgnoresCaseAndOtherwiseFollowsTheWindow)
{
    // Only a whole name matches: "Solarized" and "Ambra " with its trailing space fall back to
    // Scuro or Chiaro by the window's variant. A name that matches wins over the variant, as
    // Chiaro does with a dark window.
    struct Case {
        const char* nome;
        bool scura;
        const char* atteso;
    } cases[] = {
        {"SOLARIZED scuro", false, "Solarized scuro"},
        {"ambra", true, "Ambra"},
        {"Chiaro", true, "Chiaro"},
        {"Come la finestra", true, "Scuro"},
        {"Come la finestra", false, "Chiaro"},
        {"", true, "Scuro"},
        {"Solarized", false, "Chiaro"},
        {"Ambra ", true, "Scuro"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemiColori::Trova(QString::fromUtf8(c.nome), c.scura).Nome, QString::fromUtf8(c.atteso))
            << c.nome << " " << c.scura;

    // Without the window's variant given, the one in effect decides.
    FTheme::SetMode(FThemeMode::Dark);
    EXPECT_EQ(TemiColori::Trova(TemiColori::ComeLaFinestra).Nome, QStringLiteral("Scuro"));
    FTheme::SetMode(FThemeMode::Light);
    EXPECT_EQ(TemiColori::Trova(TemiColori::ComeLaFinestra).Nome, QStringLiteral("Chiaro"));
    EXPECT_EQ(TemiColori::Trova(QStringLiteral("dracula")).Nome, QStringLiteral("Dracula"));
}

TEST_F(Temi, AccentoSetsBothVariantsAndReachesThePalette)
{
    struct Case {
        const char* tema;
        const char* chiaro;
        const char* scuro;
    } cases[] = {
        {"Ambra", "#e8590c", "#ffa94d"},
        {"Scuro", "#1a7fb5", "#30c0e0"}, // no accents of its own: the program's
        {"Dracula", "#9580ff", "#bd93f9"},
        {"Chiaro", "#1a7fb5", "#30c0e0"},
    };
    // The order counts: Scuro after Ambra and Chiaro after Dracula must bring the program's
    // accents back, not keep those of the theme before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tema);
        TemiColori::Accento(TemiColori::Trova(QString::fromUtf8(c.tema), false));
        EXPECT_EQ(FResources::App().Color(FResources::AccentKey, false).name(), QString::fromUtf8(c.chiaro));
        EXPECT_EQ(FResources::App().Color(FResources::AccentKey, true).name(), QString::fromUtf8(c.scuro));
        for (FThemeMode mode : {FThemeMode::Light, FThemeMode::Dark}) {
            FTheme::SetMode(mode);
            EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::Highlight).name(),
                      QString::fromUtf8(mode == FThemeMode::Dark ? c.scuro : c.chiaro));
        }
    }
}

TEST_F(Temi, ApplicaSetsDefaultsAndTheSixteenColoursOnly)
{
    FTerminale modello(20, 4, 10);
    // A cell in an explicit RGB colour and one in palette colour 1.
    modello.Ricevi("\x1b[38;2;1;2;3mA\x1b[31mB");
    const auto prima = modello.Tavolozza;
    const TemaColori& ambra = TemiColori::Trova(QStringLiteral("Ambra"), false);

    TemiColori::Applica(modello, ambra);

    std::lock_guard blocco(modello.Blocco);
    EXPECT_EQ(modello.ColoreTesto, 0xFFB000u);
    EXPECT_EQ(modello.ColoreSfondo, 0x1A1000u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(modello.Tavolozza[i], ambra.Ansi[i]) << i;
    // The entries above the first sixteen must stay as they were before the theme.
    for (int i = 16; i < 256; ++i)
        EXPECT_EQ(modello.Tavolozza[i], prima[i]) << i;
    const auto& riga = modello.Schermo().Riga(0);
    // Both cells were written before the theme. The first holds its own RGB and stays 1, 2, 3; the
    // second refers to palette entry 1, so it takes Ambra's colour for it.
    EXPECT_EQ(modello.ColoreDa(riga.Stile(0).PrimoPiano, false), 0x010203u);
    EXPECT_EQ(modello.ColoreDa(riga.Stile(1).PrimoPiano, false), 0xCC7000u);
    // -1 means the default colour, and true asks for the background one.
    EXPECT_EQ(modello.ColoreDa(-1, true), 0x1A1000u);
}

} // namespace
} // namespace Nivara::Test
