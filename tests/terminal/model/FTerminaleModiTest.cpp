// Modes, attributes, reports, OSC, events and the input encoders driven by the model's modes.
#include "Sequenze.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Nivara::Test;
using FONDA::RENDER::FTerminale;
using FONDA::RENDER::FTerminaleStile;

namespace {

constexpr std::uint16_t G = FTerminaleStile::Grassetto, At = FTerminaleStile::Attenuato,
                        Co = FTerminaleStile::Corsivo, So = FTerminaleStile::Sottolineato,
                        La = FTerminaleStile::Lampeggiante, In = FTerminaleStile::Inverso,
                        Na = FTerminaleStile::Nascosto, Ba = FTerminaleStile::Barrato,
                        Do = FTerminaleStile::DoppiaSottolineatura, Sl = FTerminaleStile::Sopralineato;

// A colour of -1 is the default, 0 to 255 a palette index, and 0x01000000 plus RGB a direct
// colour: 10, 20, 30 gives 0x010A141E.
struct CasoSgr {
    std::string ingresso;
    FTerminaleStile stile;
};

// The colon form keeps a colour inside one parameter, so a bad one such as 38:7:1 changes nothing.
// In the semicolon form an incomplete colour loses only its 38, and the rest counts as ordinary
// codes: 38;5 sets blink, 38;2;1;2 sets bold and dim. With four values after 38:2 the first is
// passed over, so 1:3:4:5 means RGB 3, 4, 5. Palette index 300 is clamped to 255, whereas a direct
// red of 300 (0x12C) ends up as 0x2C. Code 58 is consumed with its values so that they are not
// read as attributes.
const CasoSgr casiSgr[] = {
    {"CSI 38;5;196m", {196, -1, 0}},
    {"CSI 38:5:196m", {196, -1, 0}},
    {"CSI 38:5m", {0, -1, 0}},
    {"CSI 48;5;300m", {-1, 255, 0}},
    {"CSI 48:5:20m", {-1, 20, 0}},
    {"CSI 38;2;10;20;30m", {FTerminale::Rgb(10, 20, 30), -1, 0}},
    {"CSI 38:2:10:20:30m", {0x010A141E, -1, 0}},
    {"CSI 38:2::10:20:30m", {0x010A141E, -1, 0}},
    {"CSI 38:2:1:3:4:5m", {FTerminale::Rgb(3, 4, 5), -1, 0}},
    {"CSI 38;2;300;0;0m", {0x012C0000, -1, 0}},
    {"CSI 38;5m", {-1, -1, La}},
    {"CSI 38;2;1;2m", {-1, -1, G | At}},
    {"CSI 38:7:1m", {-1, -1, 0}},
    {"CSI 58;2;1;2;3;1m", {-1, -1, G}},
    {"CSI 58:5:9;3m", {-1, -1, Co}},
    {"CSI 4:3m", {-1, -1, So}},
    {"CSI 4:2m", {-1, -1, Do}},
    {"CSI 4m CSI 4:0m", {-1, -1, 0}},
    {"CSI 21m CSI 4m", {-1, -1, So}},
    {"CSI 21;24m", {-1, -1, 0}},
    {"CSI 97m", {15, -1, 0}},
    {"CSI 100m", {-1, 8, 0}},
    {"CSI 37;47m", {7, 7, 0}},
    {"CSI 1;2;3;5;7;8;9;53m", {-1, -1, G | At | Co | La | In | Na | Ba | Sl}},
    {"CSI 6m", {-1, -1, La}},
    {"CSI 1;2;3;4;5;7;8;9;53m CSI 22;23;24;25;27;28;29;55m", {-1, -1, 0}},
    {"CSI 31;42;1m CSI m", {-1, -1, 0}},
    {"CSI 31;42;1m CSI ;3m", {-1, -1, Co}},
    {"CSI 31;42m CSI 39;49m", {-1, -1, 0}},
    {"CSI 31;99;1m", {1, -1, G}},
};

TEST(Sgr, StileDelCarattereStampato)
{
    for (const auto& c : casiSgr) {
        Terminale t;
        t << c.ingresso + " x";
        const FTerminaleStile s = t.Cella(0, 0).Stile();
        EXPECT_EQ(s.PrimoPiano, c.stile.PrimoPiano) << c.ingresso;
        EXPECT_EQ(s.Sfondo, c.stile.Sfondo) << c.ingresso;
        EXPECT_EQ(s.Attributi, c.stile.Attributi) << c.ingresso;
    }
}

struct CasoRisposta {
    std::string ingresso;
    std::string risposta;
};

const CasoRisposta casiRisposta[] = {
    {"CSI ?2004$p", "CSI ?2004;2$y"},
    {"CSI ?2004h CSI ?2004$p", "CSI ?2004;1$y"},
    {"CSI ?9999$p", "CSI ?9999;0$y"},
    {"CSI ?1048$p", "CSI ?1048;0$y"},
    {"CSI ?$p", "CSI ?0;0$y"},
    {"CSI 4$p", "CSI 4;2$y"},
    {"CSI 4h CSI 4$p", "CSI 4;1$y"},
    {"CSI 20h CSI 20$p", "CSI 20;1$y"},
    {"CSI 99$p", "CSI 99;0$y"},
    {"CSI ?1000h CSI ?1002$p CSI ?1000$p", "CSI ?1002;2$y CSI ?1000;1$y"},
    {"CSI ?1049h CSI ?47$p CSI ?1047$p", "CSI ?47;1$y CSI ?1047;1$y"},
    {"CSI ?7$p CSI ?25$p CSI ?6$p", "CSI ?7;1$y CSI ?25;1$y CSI ?6;2$y"},
    {"CSI c", "CSI ?62;22c"},
    {"CSI 0c", "CSI ?62;22c"},
    {"CSI >c", "CSI >1;10;0c"},
    {"CSI >0c", "CSI >1;10;0c"},
    {"CSI 1c CSI >1c", ""},
    {"CSI 5n", "CSI 0n"},
    {"CSI ?5n", "CSI 0n"},
    {"CSI 6n", "CSI 1;1R"},
    {"CSI 3;4H CSI 6n", "CSI 3;4R"},
    {"CSI 3;4H CSI ?6n", "CSI ?3;4R"},
    {"CSI 5;20r CSI ?6h CSI 6n", "CSI 1;1R"},
    {"CSI 5;20r CSI ?6h CSI 3;2H CSI 6n", "CSI 3;2R"},
    {"CSI 7n CSI 14t", ""},
    {"CSI 18t", "CSI 8;24;80t"},
    {"ESC]10;? BEL", "ESC]10;rgb:d4d4/d4d4/d4d4 ESC\\"},
    {"ESC]11;? ESC\\", "ESC]11;rgb:1e1e/1e1e/1e1e ESC\\"},
    {"ESC]10;#ffffff BEL", ""},
    {"CSI 5n CSI c", "CSI 0n CSI ?62;22c"},
    {"CSI ?5c CSI =c CSI <c", ""},
};

TEST(Risposte, RisposteAlleRichieste)
{
    for (const auto& c : casiRisposta) {
        Terminale t;
        t << c.ingresso;
        EXPECT_EQ(t.Risposte(), Seq(c.risposta)) << c.ingresso;
    }
}

TEST(Risposte, OgniRispostaÈUnEventoInOrdine)
{
    Terminale t;
    t << "CSI 5n CSI 6n CSI c";
    // Three requests in one write give three events, not one joined reply. A wrong count stops the
    // test here, since the indexing below needs all the entries.
    ASSERT_EQ(t.risposte.size(), 3);
    EXPECT_EQ(t.risposte[0], Seq("CSI 0n"));
    EXPECT_EQ(t.risposte[2], Seq("CSI ?62;22c"));
}

TEST(Risposte, IColoriDiSerieSeguonoIlTema)
{
    Terminale t;
    // Set directly on the model, so the reply must come from the current field: the blue byte FF
    // becomes ffff.
    t.t->ColoreTesto = 0x0000FF;
    t << "ESC]10;? BEL";
    EXPECT_EQ(t.Risposte(), Seq("ESC]10;rgb:0000/0000/ffff ESC\\"));
}

struct CasoModo {
    std::string ingresso;
    std::function<bool(const FTerminale&)> verifica;
};

TEST(Modi, SequenzeEFlag)
{
    // ModoMouse holds a single mode: 1003 replaces 1000, and resetting 1000 afterwards changes
    // nothing because it is no longer the active one. The '?' selects a separate set of numbers,
    // so "CSI ?4h" does not turn on insert mode and "CSI 25l" does not hide the cursor.
    const CasoModo casi[] = {
        {"CSI ?1h", [](const FTerminale& t) { return t.TastiApplicazione.load(); }},
        {"CSI ?1h CSI ?1l", [](const FTerminale& t) { return !t.TastiApplicazione.load(); }},
        {"CSI ?5h", [](const FTerminale& t) { return t.SchermoInverso; }},
        {"CSI ?25l", [](const FTerminale& t) { return !t.CursoreVisibile; }},
        {"CSI ?7l", [](const FTerminale& t) { return !t.ACapoAutomatico; }},
        {"CSI ?1000h CSI ?1003h", [](const FTerminale& t) { return t.ModoMouse.load() == 1003; }},
        {"CSI ?1000h CSI ?1003h CSI ?1000l", [](const FTerminale& t) { return t.ModoMouse.load() == 1003; }},
        {"CSI ?1003h CSI ?1003l", [](const FTerminale& t) { return t.ModoMouse.load() == 0; }},
        {"CSI ?1004h", [](const FTerminale& t) { return t.SegnalaFuoco.load(); }},
        {"CSI ?1006h", [](const FTerminale& t) { return t.MouseSgr.load(); }},
        {"CSI ?2004h", [](const FTerminale& t) { return t.IncollaDelimitato.load(); }},
        {"CSI ?2026h", [](const FTerminale& t) { return t.Sincronizzato.load(); }},
        {"CSI 4h", [](const FTerminale& t) { return t.Inserimento; }},
        {"CSI 20h", [](const FTerminale& t) { return t.NuovaRiga.load(); }},
        {"CSI ?4h CSI 25l", [](const FTerminale& t) { return !t.Inserimento && t.CursoreVisibile; }},
        {"ESC =", [](const FTerminale& t) { return t.TastierinoApplicazione; }},
        {"ESC = ESC >", [](const FTerminale& t) { return !t.TastierinoApplicazione; }},
        {"CSI 3 SP q", [](const FTerminale& t) { return t.FormaCursore == 3; }},
        {"CSI 5 SP q CSI SP q", [](const FTerminale& t) { return t.FormaCursore == 0; }},
        {"CSI ?1;2004;25l", [](const FTerminale& t) { return !t.CursoreVisibile && !t.TastiApplicazione.load(); }},
        {"CSI ?1h CSI ?2004h CSI ?2026h CSI ?1000h CSI !p",
         [](const FTerminale& t) {
             // The soft reset clears these three flags but leaves mouse reporting at 1000.
             return !t.TastiApplicazione.load() && !t.IncollaDelimitato.load() && !t.Sincronizzato.load() &&
                    t.ModoMouse.load() == 1000;
         }},
        {"CSI ?1000h CSI ?1006h CSI ?1004h CSI ?5h CSI 4 SP q ESC]2;x BEL ESC = ESC c",
         [](const FTerminale& t) {
             // The full reset also returns the mouse mode to 0, and takes the cursor shape, title
             // and keypad mode back to their defaults.
             return t.ModoMouse.load() == 0 && !t.MouseSgr.load() && !t.SegnalaFuoco.load() && !t.SchermoInverso &&
                    t.FormaCursore == 0 && t.Titolo.isEmpty() && !t.TastierinoApplicazione;
         }},
    };
    for (const auto& c : casi) {
        Terminale t;
        t << c.ingresso;
        EXPECT_TRUE(c.verifica(*t.t)) << c.ingresso;
    }
}

// What a full-screen program leaves on when its host goes away, and what ReimpostaModi leaves of it.
TEST(Modi, ReimpostaModiTornaAlloSchermoPrincipaleConGliIngressiDiSerie)
{
    using FONDA::RENDER::FTerminaleMouse;
    using FONDA::RENDER::FTerminaleStile;
    using FONDA::RENDER::FTerminaleTasto;
    Terminale t(20, 4, 100);
    auto& m = *t.t;
    t << "uno CR LF due CR LF tre CR LF quattro CR LF cinque CSI 4;3H";
    const QString principale = t.Schermata();
    const int storico = m.RigheStorico();
    ASSERT_EQ(storico, 1);
    t << "CSI ?1049h CSI ?25l CSI ?1000h CSI ?1006h CSI ?1004h CSI ?2004h CSI ?2026h CSI ?1h ESC = CSI 5 SP q"
         " CSI 2;3r CSI ?6h ESC(0 CSI 1;31m htop ESC]0;a metà";

    m.ReimpostaModi();
    EXPECT_FALSE(m.InAlternativo());
    EXPECT_EQ(t.Schermata(), principale);
    EXPECT_EQ(m.RigheStorico(), storico);
    EXPECT_EQ(m.CursoreRiga, 3);
    EXPECT_EQ(m.CursoreColonna, 2);
    EXPECT_TRUE(m.CursoreVisibile);
    EXPECT_EQ(m.FormaCursore, 0);
    EXPECT_FALSE(m.Sincronizzato.load());
    EXPECT_FALSE(m.TastierinoApplicazione);
    EXPECT_EQ(m.MargineAlto(), 0);
    EXPECT_EQ(m.MargineBasso(), 3);
    EXPECT_FALSE(m.Origine);
    EXPECT_EQ(m.Insieme(0), u'B');
    EXPECT_EQ(m.Stile, FTerminaleStile{});
    // What the user does goes out as to a program that asked for nothing.
    EXPECT_EQ(m.Tasto(FTerminaleTasto::Su, false, false, false), Seq("CSI A"));
    EXPECT_EQ(m.Mouse(FTerminaleMouse::Premuto, 0, 0, 0, false, false, false), QByteArray());
    EXPECT_EQ(m.Mouse(FTerminaleMouse::RotellaSu, 0, 0, 0, false, false, false), QByteArray());
    EXPECT_EQ(m.Fuoco(true), QByteArray());
    EXPECT_EQ(m.Incolla(QStringLiteral("x")), QByteArray("x"));
    // The title the lost host had begun is dropped: the next host's first bytes are printed.
    t << "CR qx";
    EXPECT_EQ(t.Riga(3), QStringLiteral("qxnque"));
    EXPECT_EQ(t.Cella(3, 0).Stile(), FTerminaleStile{});
    EXPECT_TRUE(m.Titolo.isEmpty());
    EXPECT_EQ(Invarianti(m), QString());

    // DECSTR itself keeps the mouse reports and the alternate screen, as other terminals do.
    t << "CSI ?1049h CSI ?1000h CSI !p";
    EXPECT_TRUE(m.InAlternativo());
    EXPECT_EQ(m.ModoMouse.load(), 1000);
}

TEST(Osc, TitoloEdEventi)
{
    Terminale t;
    t << "ESC]0;title BEL";
    EXPECT_EQ(t.t->Titolo, QStringLiteral("title"));
    t << "ESC]2;a BEL ESC]2;b ESC\\";
    // Two titles in one write raise a single event carrying the last, so "a" is not reported.
    EXPECT_EQ(t.titoli, (QStringList{QStringLiteral("title"), QStringLiteral("b")}));
    t << "ESC]1;icon BEL ESC]0 BEL";
    EXPECT_EQ(t.t->Titolo, QString());
    EXPECT_EQ(t.titoli.size(), 3); // "ESC]0" without ';' is command 0 with an empty title
    // Repeated on its own, because in the write above an event from command 1 could be hidden by
    // the one from command 0.
    t << "ESC]1;icon BEL";
    EXPECT_EQ(t.titoli.size(), 3);
}

TEST(Eventi, CampanelliEContatore)
{
    Terminale t;
    const auto prima = t.t->Modifiche.load();
    // The third BEL lies inside a DCS string and does not ring.
    t << "BEL a BEL ESC P BEL ESC\\";
    EXPECT_EQ(t.campanelli, 2);
    // A null pointer with length 0 is accepted; this call and the write above together advance
    // Modifiche by 2.
    t.t->Ricevi(nullptr, 0);
    EXPECT_EQ(t.t->Modifiche.load(), prima + 2);
}

TEST(Ingresso, GliEncoderSeguonoIModiDelModello)
{
    using FONDA::RENDER::FTerminaleMouse;
    using FONDA::RENDER::FTerminaleTasto;
    Terminale t;
    auto& m = *t.t;
    EXPECT_EQ(m.Tasto(FTerminaleTasto::Su, false, false, false), Seq("CSI A"));
    EXPECT_EQ(m.Tasto(FTerminaleTasto::Invio, false, false, false), Seq("CR"));
    EXPECT_EQ(m.Mouse(FTerminaleMouse::Premuto, 0, 0, 0, false, false, false), QByteArray());
    EXPECT_EQ(m.Fuoco(true), QByteArray());
    EXPECT_EQ(m.Incolla(QStringLiteral("a\r\nb")), QByteArray("a\rb"));

    t << "CSI ?1h CSI 20h CSI ?2004h CSI ?1000h CSI ?1004h";
    EXPECT_EQ(m.Tasto(FTerminaleTasto::Su, false, false, false), Seq("ESC O A"));
    EXPECT_EQ(m.Tasto(FTerminaleTasto::Invio, false, false, false), Seq("CR LF"));
    // ESC is removed from the pasted text, so x ESC y arrives as xy between the two markers.
    EXPECT_EQ(m.Incolla(QStringLiteral("x\x1by")), Seq("CSI 200~ xy CSI 201~"));
    // Each field is offset by 32: button 0 gives a blank, and the zero-based position 0 is sent as
    // 1, giving '!'.
    EXPECT_EQ(m.Mouse(FTerminaleMouse::Premuto, 0, 0, 0, false, false, false), QByteArray("\x1b[M !!"));
    EXPECT_EQ(m.Fuoco(false), Seq("CSI O"));
    t << "CSI ?1006h";
    // The SGR form sends plain one-based numbers and marks a release by the final m.
    EXPECT_EQ(m.Mouse(FTerminaleMouse::Rilasciato, 0, 0, 0, false, false, false), Seq("CSI <0;1;1m"));
    EXPECT_EQ(FTerminale::Testo(QStringLiteral("c"), true, false), QByteArray("\x03"));
}

} // namespace
