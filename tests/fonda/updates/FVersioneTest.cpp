/*
 * Checks how FVersione reads, prints and orders version texts, with tables of cases. One test
 * gives each text to Prova and compares the parsed fields and the ToString form. The others build
 * values through V, which expects the text to be accepted, and compare them with CompareTo, == and
 * <.
 */
#include "fonda/updates/FVersione.h"

#include "StampaQString.h"

#include <gtest/gtest.h>

#include <vector>

using FONDA::FVersione;

namespace {

// Only for texts that must parse. EXPECT_TRUE records a refusal without ending the test, so V
// still returns a value after one.
FVersione V(const char* testo)
{
    FVersione v;
    EXPECT_TRUE(FVersione::Prova(QString::fromUtf8(testo), v)) << testo;
    return v;
}

TEST(FVersione, Prova)
{
    // etichetta is the label without its dash, and scritta is the normalized form:
    // "1.4.2-rc.1+build.7" gives 1, 4, 2 and "rc.1", and prints "1.4.2-rc.1", without the build
    // part. 2147483647 is the largest 32-bit int, so one more is refused. Rows with valida false
    // need no other column, since the loop moves on before reading them.
    struct Caso {
        const char* testo;
        bool valida;
        int maggiore, minore, correzione;
        const char* etichetta;
        const char* scritta;
    } casi[] = {
        {"v1.4", true, 1, 4, 0, "", "1.4.0"},
        {"1.4.2-rc.1+build.7", true, 1, 4, 2, "rc.1", "1.4.2-rc.1"},
        {"  V2 ", true, 2, 0, 0, "", "2.0.0"},
        {"1.2.3-beta-2", true, 1, 2, 3, "beta-2", "1.2.3-beta-2"},
        {"1.2.3+build-7", true, 1, 2, 3, "", "1.2.3"},
        {"2147483647.0.0", true, 2147483647, 0, 0, "", "2147483647.0.0"},
        {"007.1", true, 7, 1, 0, "", "7.1.0"},
        {"1..2", false, 0, 0, 0, "", ""},
        {"1.2.3.4", false, 0, 0, 0, "", ""},
        {"-1.0", false, 0, 0, 0, "", ""},
        {"1.a", false, 0, 0, 0, "", ""},
        {"1.", false, 0, 0, 0, "", ""},
        {"1. 2", false, 0, 0, 0, "", ""},
        {"+1.0", false, 0, 0, 0, "", ""},
        {"vv1", false, 0, 0, 0, "", ""},
        {"2147483648", false, 0, 0, 0, "", ""},
        {"\xef\xbc\x91.2", false, 0, 0, 0, "", ""}, // a full-width digit is not a decimal digit here
        {"v", false, 0, 0, 0, "", ""},
        {"   ", false, 0, 0, 0, "", ""},
        {"", false, 0, 0, 0, "", ""},
    };
    for (const Caso& c : casi) {
        FVersione v;
        v.Maggiore = 99; // a failure leaves the target alone
        const bool ok = FVersione::Prova(QString::fromUtf8(c.testo), v);
        ASSERT_EQ(ok, c.valida) << c.testo;
        if (!ok) {
            EXPECT_EQ(v.Maggiore, 99) << c.testo;
            continue;
        }
        EXPECT_EQ(v.Maggiore, c.maggiore) << c.testo;
        EXPECT_EQ(v.Minore, c.minore) << c.testo;
        EXPECT_EQ(v.Correzione, c.correzione) << c.testo;
        EXPECT_EQ(v.Etichetta, QString::fromUtf8(c.etichetta)) << c.testo;
        EXPECT_EQ(v.ToString(), QString::fromUtf8(c.scritta)) << c.testo;
    }
    // A null QString, unlike the empty but non-null one that the last row produces.
    FVersione v;
    EXPECT_FALSE(FVersione::Prova(QString(), v));
}

TEST(FVersione, OrdineCrescente)
{
    // Each one is newer than every one before it.
    const std::vector<const char*> ordine = {
        "0.9.9",           "1.0.0-1",        "1.0.0-2",          "1.0.0-alpha",     "1.0.0-alpha.1",
        "1.0.0-alpha.beta", "1.0.0-beta",    "1.0.0-beta.2",     "1.0.0-beta.11",   "1.0.0-rc.1",
        "1.0.0-rc.1.1",    "1.0.0",          "1.0.1",            "1.2.0-beta",      "1.2.0-rc.1",
        "1.2.0-rc.2",      "1.2.0-rc.9",     "1.2.0-rc.10",      "1.2.0-rc.99999999999999999999",
        "1.2.0",           "1.9.9",          "1.10.0",           "2.0.0",           "10.0.0",
    };
    // Position in the list gives the expected sign for every pair, both ways round. With i = 2 and
    // j = 5 atteso is 0 - 1 = -1, and with i == j it is 0. A new entry must therefore go exactly
    // at its rank.
    for (size_t i = 0; i < ordine.size(); ++i) {
        for (size_t j = 0; j < ordine.size(); ++j) {
            const int atteso = (i > j) - (i < j);
            const int c = V(ordine[i]).CompareTo(V(ordine[j]));
            // Both sides are reduced to -1, 0 or 1, so CompareTo may return any magnitude.
            EXPECT_EQ((c > 0) - (c < 0), atteso) << ordine[i] << " vs " << ordine[j];
        }
    }
}

TEST(FVersione, Uguali)
{
    const std::pair<const char*, const char*> coppie[] = {
        {"2.0.0", "2"},
        {"v1.2", "1.2.0+build.5"},
        {"1.0.0-rc.01", "1.0.0-rc.1"}, // digits compare as numbers
    };
    for (const auto& [a, b] : coppie) {
        EXPECT_EQ(V(a).CompareTo(V(b)), 0) << a << " vs " << b;
        EXPECT_TRUE(V(a) == V(b)) << a << " vs " << b;
    }
    EXPECT_TRUE(V("1.2.0-rc.1") < V("1.2.0"));
}

} // namespace
