// The registry on its own, without a widget or a session: it never reaches into what it holds, so
// placeholders stand for the sessions and their windows.

#include "shell/registry/RegistroSessioni.h"

#include <gtest/gtest.h>

#include <array>

namespace Nivara {
namespace {

struct Segnaposto {
    std::array<char, 4> finte{};
    SessioneTerminale* Sessione(int i) { return reinterpret_cast<SessioneTerminale*>(&finte[static_cast<size_t>(i)]); }
    FinestraTerminale* Finestra(int i) { return reinterpret_cast<FinestraTerminale*>(&finte[static_cast<size_t>(i)]); }
};

TEST(RegistroSessioni, NumbersOrderActiveAndWindows)
{
    Segnaposto p;
    SessioneTerminale* a = p.Sessione(0);
    SessioneTerminale* b = p.Sessione(1);
    SessioneTerminale* c = p.Sessione(2);
    RegistroSessioni r;
    EXPECT_EQ(r.Trova(0), nullptr);
    r.Aggiungi(a, 3);
    r.Aggiungi(b, 4);
    r.Aggiungi(c, 7);
    r.Aggiungi(b, 9); // already there: keeps its number and place
    EXPECT_EQ(r.Tutte(), QList<SessioneTerminale*>({a, b, c}));

    // No number: the active one, else the oldest; a number: that session or none.
    struct Caso {
        SessioneTerminale* attiva;
        int numero;
        SessioneTerminale* attesa;
    } casi[] = {{nullptr, 0, a}, {nullptr, -1, a}, {c, 0, c}, {c, 4, b}, {c, 7, c}, {c, 9, nullptr}, {c, 5, nullptr}};
    for (const Caso& k : casi) {
        ASSERT_TRUE(r.ImpostaAttiva(k.attiva));
        EXPECT_EQ(r.Trova(k.numero), k.attesa) << k.numero;
    }
    EXPECT_FALSE(r.ImpostaAttiva(p.Sessione(3))) << "not a session of the registry";
    EXPECT_EQ(r.Attiva(), c);

    // Detached and back: the order of creation stays whatever the windows do.
    r.Stacca(b, p.Finestra(1));
    r.Stacca(p.Sessione(3), p.Finestra(3)); // not there: nothing
    EXPECT_TRUE(r.Staccata(b));
    EXPECT_FALSE(r.Staccata(a));
    EXPECT_EQ(r.Staccate().size(), 1u);
    EXPECT_EQ(r.Riaggancia(a), nullptr);
    EXPECT_EQ(r.Riaggancia(b), p.Finestra(1));
    EXPECT_FALSE(r.Staccata(b));
    EXPECT_EQ(r.Tutte(), QList<SessioneTerminale*>({a, b, c}));

    // Leaving takes the number, the window and the active mark with it.
    r.Stacca(c, p.Finestra(2));
    EXPECT_TRUE(r.Togli(c));
    EXPECT_FALSE(r.Togli(c));
    EXPECT_EQ(r.Attiva(), nullptr);
    EXPECT_TRUE(r.Staccate().empty());
    EXPECT_EQ(r.Trova(7), nullptr);
    EXPECT_EQ(r.Trova(0), a);
    EXPECT_EQ(r.Tutte(), QList<SessioneTerminale*>({a, b}));
}

} // namespace
} // namespace Nivara
