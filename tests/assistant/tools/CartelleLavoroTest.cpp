#include "assistant/tools/CartelleLavoro.h"

#include "fonda/settings/FSettings.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace Nivara {
namespace {

// Paths from the assistant: allowed only when they resolve inside the folder, whatever their spelling.
TEST(CartelleLavoro, OnlyPathsThatResolveInsideTheFolderAreAllowed)
{
    Nivara::Test::TestFolder radice;
    const QString cartella = radice.File(QStringLiteral("consentita"));
    ASSERT_TRUE(QDir().mkpath(cartella + QStringLiteral("/sotto")));
    ASSERT_TRUE(QDir().mkpath(radice.File(QStringLiteral("consentita-no"))));
    // A link inside the folder that leads out of it.
    ASSERT_TRUE(QFile::link(radice.Path(), cartella + QStringLiteral("/fuori")));

    struct Caso {
        QString percorso;
        bool ammesso;
    };
    const Caso casi[] = {
        {QStringLiteral("dati.bin"), true},
        {QStringLiteral("sotto/dati.bin"), true},
        {QStringLiteral("nuova/cartella/dati.bin"), true},
        {cartella + QStringLiteral("/dati.bin"), true},
        {QStringLiteral("sotto/../dati.bin"), true},
        {QStringLiteral("../dati.bin"), false},
        {QStringLiteral("sotto/../../dati.bin"), false},
        {radice.File(QStringLiteral("consentita-no/dati.bin")), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("fuori/dati.bin"), false},
        {QStringLiteral("fuori"), false},
        {QStringLiteral("."), false},
        {QString(), false},
    };
    for (const Caso& caso : casi) {
        const auto esito = CartelleLavoro::Consentito(cartella, caso.percorso);
        EXPECT_EQ(esito.Percorso.has_value(), caso.ammesso) << caso.percorso.toStdString();
        if (caso.ammesso) {
            EXPECT_TRUE(esito.Percorso->startsWith(QFileInfo(cartella).canonicalFilePath() + '/'));
        } else {
            EXPECT_TRUE(esito.Errore.contains(QDir::toNativeSeparators(cartella))) << esito.Errore.toStdString();
        }
    }
    EXPECT_TRUE(CartelleLavoro::Consentito(cartella, QStringLiteral("."), true).Percorso.has_value());
}

TEST(CartelleLavoro, AMissingFolderIsMadeAndTheAssistantsFolderDefaultsToTheLogFolder)
{
    Nivara::Test::TestFolder radice;
    const QString cartella = radice.File(QStringLiteral("a/b"));
    EXPECT_TRUE(CartelleLavoro::Consentito(cartella, QStringLiteral("x.txt")).Percorso.has_value());
    EXPECT_TRUE(QFileInfo(cartella).isDir());
    EXPECT_TRUE(CartelleLavoro::RegistriPredefinita().endsWith(QStringLiteral("/NIVARA")));

    auto settings = FONDA::FSettings::Open(radice.File(QStringLiteral("nivara.ini")));
    EXPECT_EQ(CartelleLavoro::Assistente(*settings), CartelleLavoro::RegistriPredefinita());
    // Reading a default does not store it: a later change of the default still applies.
    EXPECT_FALSE(settings->Contains(QStringLiteral("registro.cartella")));
    settings->Change(QStringLiteral("registro.cartella"), cartella);
    EXPECT_EQ(CartelleLavoro::Assistente(*settings), cartella);
    settings->Change(QStringLiteral("assistente.cartella"), radice.Path());
    EXPECT_EQ(CartelleLavoro::Assistente(*settings), QDir::cleanPath(radice.Path()));
    EXPECT_EQ(CartelleLavoro::Registri(*settings), cartella);
}

} // namespace
} // namespace Nivara
