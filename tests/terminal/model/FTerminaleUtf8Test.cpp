// Text printed straight from its UTF-8 bytes (64 bytes of forms at a time) against the
// reference rules, which decode and print every byte on its own.
#include "Sequenze.h"

#include <gtest/gtest.h>

#include <random>

using namespace Nivara::Test;

namespace {

// 中 E4 B8 AD, 𠀀 (past the first two planes, wide), ❤ + VS16, regional indicators I T, 👨 ZWJ 👩,
// 👍 🏽, a combining acute, U+FFFD itself.
#define ZHONG "\xE4\xB8\xAD"
#define PIANO2 "\xF0\xA0\x80\x80"
#define CUORE "\xE2\x9D\xA4"
#define VS16 "\xEF\xB8\x8F"
#define RI_I "\xF0\x9F\x87\xAE"
#define RI_T "\xF0\x9F\x87\xB9"
#define UOMO "\xF0\x9F\x91\xA8"
#define ZWJ "\xE2\x80\x8D"
#define DONNA "\xF0\x9F\x91\xA9"
#define POLLICE "\xF0\x9F\x91\x8D"
#define TONO "\xF0\x9F\x8F\xBD"
#define ACUTO "\xCC\x81"
#define SOSTITUTO "\xEF\xBF\xBD"

// Screen, scrollback, cursor and printing state of the two models: "" when they agree.
QString Differenza(const Terminale& a, const Terminale& b)
{
    using FONDA::RENDER::FTerminaleRiga;
    const auto righe = [](const FTerminaleRiga& x, const FTerminaleRiga& y, const QString& dove) -> QString {
        if (x.Lunghezza() != y.Lunghezza() || x.Continua != y.Continua)
            return dove + QStringLiteral(": lunghezza o continuazione");
        for (int c = 0; c < x.Lunghezza(); ++c)
            if (!(x.Cella(c) == y.Cella(c)) || x.Carattere(c) != y.Carattere(c))
                return dove + QStringLiteral(", colonna %1: %2 / %3").arg(c).arg(x.Carattere(c), y.Carattere(c));
        return QString();
    };
    if (a.t->RigheStorico() != b.t->RigheStorico())
        return QStringLiteral("righe nello storico: %1 / %2").arg(a.t->RigheStorico()).arg(b.t->RigheStorico());
    for (int r = 0; r < a.t->RigheStorico(); ++r)
        if (const QString d = righe(*a.t->RigaStorico(r), *b.t->RigaStorico(r), QStringLiteral("storico %1").arg(r));
            !d.isEmpty())
            return d;
    for (int r = 0; r < a.t->Schermo().Righe(); ++r)
        if (const QString d = righe(a.t->Schermo().Riga(r), b.t->Schermo().Riga(r), QStringLiteral("riga %1").arg(r));
            !d.isEmpty())
            return d;
    if (a.t->CursoreRiga != b.t->CursoreRiga || a.t->CursoreColonna != b.t->CursoreColonna)
        return QStringLiteral("cursore %1,%2 / %3,%4")
            .arg(a.t->CursoreRiga)
            .arg(a.t->CursoreColonna)
            .arg(b.t->CursoreRiga)
            .arg(b.t->CursoreColonna);
    return Invarianti(*a.t);
}

// What follows the case: a mark, a ZWJ and a character, a second regional indicator, written
// by both models after the case, shows that the state the case left (the last cell, a ZWJ or
// a first regional indicator pending, a pending wrap) is the same.
const std::string Seguito = ACUTO ZWJ "q" RI_T "\r\n" ZHONG "x";

void Confronta(const std::string& caso, const std::string& nome, int colonne, int righe, int storico)
{
    const QByteArray dati = QByteArray::fromStdString(caso + Seguito);
    Terminale veloce(colonne, righe, storico), regole(colonne, righe, storico);
    regole.t->AnalisiDiRiferimento(true);
    veloce.Bytes(dati);
    regole.Bytes(dati);
    EXPECT_EQ(Differenza(veloce, regole), QString()) << nome << " (" << colonne << " colonne)";
}

std::string Volte(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// Each case is long enough for whole windows of forms; each runs at 10 and at 80 columns.
TEST(StampaUtf8, FinestreDiFormeComeLeRegole)
{
    const struct {
        const char* nome;
        std::string testo;
    } casi[] = {
        {"larghi e stretti che vanno a capo", Volte(ZHONG "\xC3\xA0" "a" ZHONG ZHONG "\xCE\xB1", 30)},
        {"larghi che non entrano nell'ultima colonna", Volte("\xC3\xA0" ZHONG, 40) + Volte(ZHONG, 60)},
        {"segni, toni, ZWJ e bandiere dentro la corsa",
         Volte("\xC3\xA8" "e" ACUTO ACUTO POLLICE TONO UOMO ZWJ DONNA RI_I RI_T RI_I "a" ZHONG ZWJ ZWJ "b", 12)},
        {"selettore di presentazione nella corsa", Volte("\xC3\xB2" CUORE VS16 "z" CUORE VS16 VS16, 20)},
        {"caratteri oltre i primi due piani", Volte("\xC3\xB9" PIANO2 "y" PIANO2 ACUTO, 25)},
        {"primo indicatore regionale a fine riga", Volte("\xC3\xA0" RI_I, 50) + Volte(RI_I RI_T "\xC3\xA0", 20)},
        {"ZWJ come ultimo della riga", Volte("\xC3\xA0\xC3\xA0\xC3\xA0" ZWJ, 40)},
        {"segno all'inizio di una corsa dopo un controllo",
         Volte("\xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9\xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9\r\n" ACUTO, 12)},
        {"U+FFFD scritto e forme sbagliate nel mezzo",
         Volte("\xC3\xA0\xC3\xA8" SOSTITUTO "\xC3\xAC\xE4\xB8\xC3\xB2\xFF\xBF\xC3\xB9\xF0\x9F\x98\xC3\xB9\xED\xA0"
               "\x80x\xC0\xAFy\xE0\x80\x80\xF4\x90\x80\x80\xC3\xA9\xA9\xA9z\xC3\r\xA9",
               10)},
        {"forma seguita da una continuazione isolata", Volte("\xC3\xA0\xC3\xA8\xA9" ZHONG "\x80\x80" "ab", 30)},
        {"testo su celle già scritte",
         Volte(ZHONG, 30) + "\x1b[1;3H" + Volte("\xC3\xA0" ZHONG, 30) + "\x1b[2;1H\x1b[K" + Volte("\xC3\xA8", 50)},
        {"inserimento, grafica DEC, senza a capo automatico",
         "\x1b[4h" + Volte("\xC3\xA0" ZHONG, 30) + "\x1b[4l\x1b(0" + Volte("q\xC3\xA0", 40) + "\x1b(B\x1b[?7l" +
             Volte(ZHONG "\xC3\xA8", 40) + "\x1b[?7h"},
        {"stili diversi fra le corse", Volte("\x1b[31m\xC3\xA0" ZHONG "\xC3\xA8\x1b[1;44m" ZHONG ZHONG, 30)},
    };
    for (const auto& caso : casi)
        for (const int colonne : {10, 80})
            Confronta(caso.testo, caso.nome, colonne, 4, 30);
}

// Random text of the pieces above, in random lengths and widths, across many rows.
TEST(StampaUtf8, TestoCasualeComeLeRegole)
{
    const std::string pezzi[] = {ZHONG,   "\xC3\xA0", "a",      " ",        PIANO2, CUORE,  VS16,   RI_I, RI_T,
                                 UOMO,    ZWJ,        DONNA,    POLLICE,    TONO,   ACUTO,  "\r\n", "\xC3",
                                 "\xA9",  SOSTITUTO,  "\x1b[H", "\x1b[31m", "\t",   "\x08", "\xCE\xB1"};
    std::mt19937 caso(19);
    for (int prova = 0; prova < 60; ++prova) {
        std::string dati;
        const int n = 50 + static_cast<int>(caso() % 1500);
        for (int i = 0; i < n; ++i) {
            const std::size_t k = caso() % std::size(pezzi);
            // Controls and malformed bytes seldom, so runs are long.
            if (k >= 15 && k <= 20 && caso() % 6 != 0)
                dati += ZHONG;
            else
                dati += pezzi[k];
        }
        const int colonne = 3 + static_cast<int>(caso() % 90);
        Confronta(dati, "prova " + std::to_string(prova), colonne, 2 + static_cast<int>(caso() % 6), 40);
    }
}

} // namespace
