/*
 * Drives a list of names through filling, clearing, clicking and the Enter keys, and listens to
 * its two signals. Filling and clicking both choose a name and announce it through Scelto, while
 * Nessuna clears the choice silently. The last case checks, without a widget, how a free name is
 * found.
 */
#include "fui/kit/FElencoNomi.h"
#include "fui/kit/KitTestApp.h"

#include <QTest>

#include <gtest/gtest.h>

using FUI::FElencoNomi;

namespace {

// Collects the announced names in order. The connected lambda holds this pointer, so the object
// must stay in place while the list can emit.
struct Ascolto {
    explicit Ascolto(FElencoNomi& elenco)
    {
        QObject::connect(&elenco, &FElencoNomi::Scelto, [this](const QString& nome) { detti << nome; });
    }
    QStringList detti;
};

} // namespace

TEST(FElencoNomi, RiempireSceglieIlNomeVolutoEDiceUnaVoltaSola)
{
    Nivara::Test::KitApp();
    FElencoNomi elenco;
    Ascolto ascolto(elenco);
    const QStringList nomi{QStringLiteral("Banco"), QStringLiteral("router"), QStringLiteral("Zeta")};

    // The wanted name is matched regardless of case, and the list's own spelling comes back:
    // "ROUTER" chooses "router".
    elenco.Riempi(nomi, QStringLiteral("ROUTER"));
    EXPECT_EQ(elenco.Scelta(), QStringLiteral("router"));
    EXPECT_EQ(ascolto.detti, QStringList{QStringLiteral("router")});

    // A name that is gone, or none asked for: the first. An empty list: nothing chosen, nothing told.
    elenco.Riempi(nomi, QStringLiteral("sparito"));
    EXPECT_EQ(elenco.Scelta(), QStringLiteral("Banco"));
    elenco.Riempi(nomi, std::nullopt);
    EXPECT_EQ(elenco.Scelta(), QStringLiteral("Banco"));
    elenco.Riempi({}, QStringLiteral("Banco"));
    EXPECT_EQ(elenco.Scelta(), std::nullopt);
    // One for "router" and two for "Banco": a refill announces its choice even when the name is
    // the same as before.
    EXPECT_EQ(ascolto.detti.size(), 3);

    // Clearing the choice is not told; the user's click is.
    elenco.Riempi(nomi, QStringLiteral("Zeta"));
    ascolto.detti.clear();
    elenco.Nessuna();
    EXPECT_EQ(elenco.Scelta(), std::nullopt);
    EXPECT_TRUE(ascolto.detti.isEmpty());
    elenco.show();
    QTest::mouseClick(elenco.viewport(), Qt::LeftButton, {}, elenco.visualItemRect(elenco.item(1)).center());
    EXPECT_EQ(ascolto.detti, QStringList{QStringLiteral("router")});

    // Enter confirms the chosen name; with none chosen it is the list's own key.
    QStringList confermati;
    QObject::connect(&elenco, &FElencoNomi::Confermato, [&](const QString& nome) { confermati << nome; });
    // The click above left "router" chosen, so Return confirms it; after Nessuna, Enter must add
    // nothing.
    QTest::keyClick(&elenco, Qt::Key_Return);
    elenco.Nessuna();
    QTest::keyClick(&elenco, Qt::Key_Enter);
    EXPECT_EQ(confermati, QStringList{QStringLiteral("router")});
}

TEST(FElencoNomi, NomeLiberoSaltaIUsatiSenzaBadareAlleMaiuscole)
{
    const QStringList nomi{QStringLiteral("Nuova"), QStringLiteral("nuova (2)"), QStringLiteral("Altra")};
    // A free name is kept as asked. Otherwise numbers are tried from 2: "NUOVA" and "NUOVA (2)"
    // are both taken in other capitals, so 3 is used. A number already in the base is not counted
    // on but gets another one behind it.
    const struct {
        const char* base;
        const char* atteso;
    } casi[] = {
        {"Libera", "Libera"},
        {"NUOVA", "NUOVA (3)"},
        {"Altra", "Altra (2)"},
        {"nuova (2)", "nuova (2) (2)"},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(FElencoNomi::NomeLibero(nomi, QString::fromUtf8(caso.base)), QString::fromUtf8(caso.atteso))
            << caso.base;
}
