// Hyperlinks from the host (OSC 8): each cell carries its link's id, the model keeps the targets.
#include "Sequenze.h"

#include <gtest/gtest.h>

using namespace Nivara::Test;
using namespace FONDA::RENDER;

namespace {

QString Destinazione(const Terminale& t, const FTerminaleRiga& riga, int colonna)
{
    return t.t->Collegamento(riga.Stile(colonna).Collegamento);
}

TEST(Collegamenti, LaDestinazioneVaConLeCelleAncheNelloStorico)
{
    Terminale t(20, 3, 10);
    // SGR 0 inside does not end the link; an empty target does; a BEL ends the sequence as ST does.
    t << "a ESC ]8;;https://x.example/1 ESC \\ CSI 1m li CSI 0m nk ESC ]8;; ESC \\ b "
         "ESC ]8;id=k;file:///tmp/f BEL Z ESC ]8;; BEL";
    const FTerminaleRiga& riga = t.t->Schermo().Riga(0);
    EXPECT_EQ(t.Riga(0), "alinkbZ");
    EXPECT_EQ(riga.Stile(0).Collegamento, 0);
    for (int c = 1; c <= 4; ++c)
        EXPECT_EQ(Destinazione(t, riga, c), "https://x.example/1") << c;
    EXPECT_TRUE(riga.Stile(1).Ha(FTerminaleStile::Grassetto));
    EXPECT_EQ(riga.Stile(5).Collegamento, 0);
    EXPECT_EQ(Destinazione(t, riga, 6), "file:///tmp/f");
    EXPECT_EQ(t.t->ContaCollegamenti(), 2);

    // The same id and target again is the same link; erasing takes the link off the cells.
    t << "CR LF ESC ]8;;https://x.example/1 ESC \\ q ESC ]8;; ESC \\ CSI 1;7H CSI K";
    EXPECT_EQ(t.t->Schermo().Riga(1).Stile(0).Collegamento, riga.Stile(1).Collegamento);
    EXPECT_EQ(t.t->ContaCollegamenti(), 2);
    EXPECT_EQ(riga.Stile(6).Collegamento, 0);

    // Scrolled off, the compact row still reads its link.
    t << "CSI 3;1H LF LF LF";
    ASSERT_GE(t.t->RigheStorico(), 1);
    const FTerminaleRiga& vecchia = *t.t->RigaStorico(0);
    EXPECT_TRUE(vecchia.Compatta());
    EXPECT_EQ(Destinazione(t, vecchia, 3), "https://x.example/1");

    // A target beyond the bound makes no link; neither does a malformed sequence.
    t << "ESC ]8;;" + std::string(FTerminale::LunghezzaCollegamento + 1, 'x') + " ESC \\ L ESC ]8 ESC \\ M";
    const FTerminaleRiga& ultima = t.t->Schermo().Riga(t.t->CursoreRiga);
    EXPECT_EQ(ultima.Stile(0).Collegamento, 0);
    EXPECT_EQ(ultima.Stile(1).Collegamento, 0);
}

TEST(Collegamenti, LaTabellaPienaRiusaSoloIdCheNessunaCellaPorta)
{
    // A grid that keeps every link on screen: once the table is full, a new link shows without one,
    // rather than with the target of another.
    Terminale t(80, 20, 0);
    const auto link = [&](int i) {
        t << "ESC ]8;;https://x.example/" + std::to_string(i) + " ESC \\ * ESC ]8;; ESC \\";
    };
    for (int i = 0; i < FTerminaleStile::MassimoCollegamento; ++i)
        link(i);
    EXPECT_EQ(t.t->ContaCollegamenti(), FTerminaleStile::MassimoCollegamento);
    const FTerminaleRiga& prima = t.t->Schermo().Riga(0);
    EXPECT_EQ(Destinazione(t, prima, 0), "https://x.example/0");
    for (int i = 0; i < 300; ++i)
        link(5000 + i);
    const int riga = t.t->CursoreRiga, colonna = t.t->CursoreColonna - 1;
    EXPECT_EQ(t.t->Schermo().Riga(riga).Stile(colonna).Collegamento, 0);
    EXPECT_EQ(Destinazione(t, prima, 0), "https://x.example/0");

    // Cleared screen: the ids are free again at the next sweep (held back while the host has sent less
    // than the grid holds since the last), and each link then gets its own target; none ever another's.
    t << "CSI 2J CSI H";
    for (int i = 0; i < 300; ++i)
        link(9000 + i);
    int senza = 0;
    for (int c = 0; c < 300; ++c) {
        const QString d = Destinazione(t, t.t->Schermo().Riga(c / 80), c % 80);
        if (d.isEmpty())
            ++senza;
        else
            EXPECT_EQ(d, "https://x.example/" + QString::number(9000 + c)) << c;
    }
    EXPECT_LT(senza, 100);
    EXPECT_TRUE(Destinazione(t, t.t->Schermo().Riga(299 / 80), 299 % 80).endsWith("/9299"));
    EXPECT_LE(t.t->ContaCollegamenti(), FTerminaleStile::MassimoCollegamento);
}

} // namespace
