// Rows that leave the screen are kept compact: they read back cell for cell as they were
// written, and cost little memory.
#include "Sequenze.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <functional>
#include <mutex>
#include <random>
#include <string>

using namespace Nivara::Test;
using namespace FONDA::RENDER;

namespace {

// Random lines of what a host prints: ASCII, Latin-1 and other narrow letters, wide
// characters, marks that join into clusters, emoji sequences, styles changed mid-line,
// erasing with a coloured background, overwriting after CR, lines that wrap.
QByteArray Righe(unsigned seme, int quante)
{
    static const char* const pezzi[] = {
        "abc", "Hello, world", "0123456789", "\xC3\xA0\xC3\xA9",              // à é (below 256)
        "\xCE\xB1\xCE\xB2", "\xE4\xB8\xAD\xE6\x96\x87",                          // αβ, 中文
        "e\xCC\x81", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",            // é as a cluster, 👨‍👩
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xE2\x9D\xA4\xEF\xB8\x8F", " ", "    "}; // 👍🏽, ❤️
    // Backgrounds only while erasing: a row scrolled in or wrapped onto takes the background
    // of the moment, which a screen that does not scroll never shows.
    static const char* const stili[] = {"\x1b[m", "\x1b[1;31m", "\x1b[38;5;200;38;2;1;2;3m", "\x1b[7m",
                                        "\x1b[4;95m", "\x1b[0;3;9m"};
    std::mt19937 g(seme);
    QByteArray b;
    for (int r = 0; r < quante; ++r) {
        const int n = static_cast<int>(g() % 12);
        for (int k = 0; k < n; ++k) {
            const unsigned scelta = g() % 20;
            if (scelta < 4)
                b += stili[g() % std::size(stili)];
            else if (scelta == 4)
                b += "\x1b[45m\x1b[K\x1b[49m"; // erase to the end in colour
            else if (scelta == 5)
                b += "\r";
            else
                b += pezzi[g() % std::size(pezzi)];
        }
        b += g() % 4 == 0 ? "\x1b[42m\x1b[K\x1b[m\r\n" : "\x1b[m\r\n";
    }
    return b;
}

QString Differenza(const FTerminaleRiga& a, const FTerminaleRiga& b)
{
    if (a.Lunghezza() != b.Lunghezza() || a.Continua != b.Continua || a.Testo() != b.Testo())
        return QStringLiteral("riga: '%1' / '%2'").arg(a.Testo(), b.Testo());
    for (int c = 0; c <= a.Lunghezza(); ++c) {
        const FTerminaleCella x = a.Cella(c), y = b.Cella(c);
        if (x.Larghezza() != y.Larghezza() || !(x.Stile() == y.Stile()) || x.Grappolo() != y.Grappolo() ||
            a.Carattere(c) != b.Carattere(c) || (!x.Grappolo() && !(x == y)))
            return QStringLiteral("colonna %1: '%2' / '%3'").arg(c).arg(a.Carattere(c), b.Carattere(c));
    }
    return QString();
}

} // namespace

// The same bytes on a screen tall enough never to scroll and on a short one with a
// scrollback: each row of the scrollback reads as the tall screen's row did. With a small
// scrollback, trimmed again and again, rows come back from it to be written anew (with the
// cluster stores they kept) and hand their stores on to the rows after them.
TEST(StoricoCompatto, LeRigheUsciteSiLeggonoComeSulloSchermo)
{
    struct Caso {
        int righe, storico;
        bool ricicla;
    };
    for (const Caso caso : {Caso{400, 5000, false}, Caso{1500, 40, true}}) {
        for (unsigned seme = 1; seme <= 4; ++seme) {
            const QByteArray dati = Righe(seme, caso.righe);
            Terminale alto(40, 3000, 0), basso(40, 6, caso.storico);
            alto.Bytes(dati);
            basso.Bytes(dati);
            std::lock_guard la(alto.t->Blocco), lb(basso.t->Blocco);
            const int storico = basso.t->RigheStorico();
            const int salto = alto.t->CursoreRiga - (storico + basso.t->CursoreRiga);
            if (caso.ricicla) {
                ASSERT_GT(salto, 1000);
            } else {
                ASSERT_EQ(salto, 0);
                ASSERT_GT(storico, 400);
            }
            for (int i = 0; i <= storico + basso.t->CursoreRiga; ++i) {
                const FTerminaleRiga& b = i < storico ? *basso.t->RigaStorico(i) : basso.t->Schermo().Riga(i - storico);
                ASSERT_EQ(Differenza(alto.t->Schermo().Riga(salto + i), b), QString())
                    << "seme " << seme << ", storico " << caso.storico << ", riga " << i;
            }
        }
    }
}

// A compact row written again (a row the program gets back) behaves as one that never was.
TEST(StoricoCompatto, ScrivereInUnaRigaCompattaLaRiporta)
{
    const FTerminaleStile rosso{1, 4, 1};
    const auto scrivi = [&](FTerminaleRiga& r) {
        FTerminaleCella* c = r.Celle(12);
        for (int i = 0; i < 12; ++i)
            c[i] = FTerminaleCella::Crea(i == 5 ? 0x4E2D : 'a' + i, i == 5 ? 2 : 1,
                                         FStileImpacchettato::Da(i < 3 ? FTerminaleStile{} : rosso));
        c[6] = FTerminaleCella::Crea(0, 0, FStileImpacchettato::Da(rosso));
        r.Aggiungi(2, 0x301);
    };
    const std::function<void(FTerminaleRiga&)> modifiche[] = {
        [](FTerminaleRiga&) {},
        [](FTerminaleRiga& r) { r.Imposta(1, FTerminaleCella::Crea('Z', 1, {})); },
        [&](FTerminaleRiga& r) { r.Vuota(3, 8, rosso); },
        [](FTerminaleRiga& r) { r.Vuota(4, 20, {}); },
        [](FTerminaleRiga& r) { r.Aggiungi(0, 0x302); },
        [](FTerminaleRiga& r) { r.Aggiungi(2, 0x303); },
        [](FTerminaleRiga& r) { r.Sbianca(2); },
        [](FTerminaleRiga& r) { r.Allarga(30); },
        [](FTerminaleRiga& r) { r.Allarga(6); },
        [](FTerminaleRiga& r) { r.PerScrivere(11, 14)[12] = FTerminaleCella::Crea('q', 1, {}); },
    };
    int k = 0;
    for (const auto& modifica : modifiche) {
        FTerminaleRiga a(20, rosso), b(20, rosso);
        scrivi(a);
        scrivi(b);
        b.Comprimi();
        ASSERT_TRUE(b.Compatta());
        EXPECT_EQ(Differenza(a, b), QString()) << k;
        modifica(a);
        modifica(b);
        EXPECT_EQ(Differenza(a, b), QString()) << k;
        ++k;
    }
}

// A uniform row with one cell that differs, at every place the compact form's checks split a row.
TEST(StoricoCompatto, UnaCellaDiversaInUnaRigaUniforme)
{
    const FStileImpacchettato verde = FStileImpacchettato::Da({2, -1, 0});
    const std::function<void(FTerminaleRiga&, int)> diverse[] = {
        [](FTerminaleRiga& r, int i) { r.Imposta(i, FTerminaleCella::Crea('y', 1, FStileImpacchettato::Da({1, -1, 0}))); },
        [&](FTerminaleRiga& r, int i) { r.Imposta(i, FTerminaleCella::Crea('y', 1, FStileImpacchettato::Da({2, 5, 0}))); },
        [&](FTerminaleRiga& r, int i) { r.Imposta(i, FTerminaleCella::Crea('y', 1, FStileImpacchettato::Da({2, -1, 1}))); },
        [&](FTerminaleRiga& r, int i) { r.Imposta(i, FTerminaleCella::Crea(0x3B1, 1, verde)); },
        [&](FTerminaleRiga& r, int i) { r.Imposta(i, FTerminaleCella::Crea(0x100, 1, verde)); },
        [&](FTerminaleRiga& r, int i) { r.Imposta(i, FTerminaleCella::Crea('y', 2, verde)); },
        [](FTerminaleRiga& r, int i) { r.Aggiungi(i, 0x301); },
    };
    for (const int colonna : {0, 3, 4, 15, 16, 17, 47, 48, 63, 198, 199}) {
        int k = 0;
        for (const auto& diversa : diverse) {
            FTerminaleRiga a(200), b(200);
            for (FTerminaleRiga* r : {&a, &b}) {
                FTerminaleCella* c = r->Celle(200);
                for (int i = 0; i < 200; ++i)
                    c[i] = FTerminaleCella::Crea(static_cast<char32_t>(0x21 + i % 200), 1, verde);
                diversa(*r, colonna);
            }
            b.Comprimi();
            EXPECT_EQ(Differenza(a, b), QString()) << colonna << " " << k;
            ++k;
        }
    }
}

// Bytes the model counts for its scrollback, per cell, for 200-column rows.
TEST(StoricoCompatto, BytePerCella)
{
    const struct {
        const char* nome;
        std::string riga;
        double massimo;
    } casi[] = {
        {"testo semplice", std::string(200, 'x'), 2.0},
        {"testo semplice, righe corte", std::string(20, 'x'), 2.0 * 20 / 200},
        {"testo semplice in un colore", "\x1b[32m" + std::string(200, 'x'), 2.0},
        {"uno stile ogni 20 caratteri", [] {
             std::string s;
             for (int i = 0; i < 10; ++i)
                 s += "\x1b[" + std::to_string(31 + i % 7) + "m" + std::string(20, 'a' + i);
             return s;
         }(), 4.0},
        {"caratteri larghi", [] {
             std::string s;
             for (int i = 0; i < 100; ++i)
                 s += "\xE4\xB8\xAD";
             return s;
         }(), 6.0},
        {"uno stile per cella", [] {
             std::string s;
             for (int i = 0; i < 200; ++i)
                 s += "\x1b[38;5;" + std::to_string(i) + "mx";
             return s;
         }(), 12.0},
    };
    constexpr int Colonne = 200, Righe = 1000;
    // The row object and its reference, a small constant per row.
    constexpr double Testata = 256.0 / Colonne;
    for (const auto& caso : casi) {
        Terminale t(Colonne, 24, Righe);
        for (int i = 0; i < Righe + 23; ++i)
            t.Bytes(QByteArray::fromStdString(caso.riga + "\x1b[m\r\n"));
        std::lock_guard lock(t.t->Blocco);
        ASSERT_EQ(t.t->ContaStorico(), Righe) << caso.nome;
        const double perCella = static_cast<double>(t.t->MemoriaStorico()) / (double(Righe) * Colonne);
        EXPECT_LE(perCella, caso.massimo + Testata) << caso.nome;
        RecordProperty(caso.nome, std::to_string(perCella));
    }
}

// Each row keeps when its first text came, on the screen and after it left into the scrollback; a row
// reused for new text starts without one.
TEST(OrariDelleRighe, OgniRigaTieneLOraDelSuoPrimoTesto)
{
    FTerminale t(10, 3, 100);
    const std::int64_t prima = QDateTime::currentMSecsSinceEpoch();
    t.Ricevi("uno\r\n\r\ntre");
    const std::int64_t dopo = QDateTime::currentMSecsSinceEpoch();
    std::lock_guard lock(t.Blocco);
    const std::int64_t ora = t.Schermo().Riga(0).Ora;
    EXPECT_GE(ora, prima);
    EXPECT_LE(ora, dopo);
    EXPECT_EQ(t.Schermo().Riga(1).Ora, 0) << "an empty line has no time";
    EXPECT_GE(t.Schermo().Riga(2).Ora, prima);

    // Text written later on the same row keeps the row's first time.
    t.Schermo().Riga(0).Ora = 1000;
    t.Ricevi("\x1b[1;5Hx");
    EXPECT_EQ(t.Schermo().Riga(0).Ora, 1000);
    // Into the scrollback with it; the rows that come in are blank, without one.
    t.Ricevi("\x1b[3;1H\r\n\r\n\r\n");
    ASSERT_EQ(t.RigheStorico(), 3);
    EXPECT_EQ(t.RigaStorico(0)->Ora, 1000);
    EXPECT_EQ(t.Schermo().Riga(2).Ora, 0);
    // A cleared screen and scrollback: the rows reused for new text get new times.
    t.Ricevi("\x1b[3J\x1b[2J\x1b[Hnuovo");
    EXPECT_GE(t.Schermo().Riga(0).Ora, prima);
    EXPECT_NE(t.Schermo().Riga(0).Ora, 1000);
}
