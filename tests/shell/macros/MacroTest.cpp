// The stored macro: escape notation, summary, the settings keys it occupies, and what the file refuses.

#include "MacroProva.h"

#include "shell/macros/Macro.h"

#include <QRegularExpression>

#include <stdexcept>

namespace Nivara {
namespace {

using Nivara::Test::ReadAll;

using Nivara::Test::MacroProva;

// Checks the Macro value itself, with no connection: how its lines decode to bytes, how it is
// summarised, and how it is kept in the settings. The plain tests work in memory, while those on
// MacroProva write to a settings file of their own and reopen it or compare its bytes to see what
// was really stored. A macro exists only if its "invio" key does, its name is matched ignoring
// case, and Salva checks the macro before writing anything.
TEST(MacroByte, EscapeNotation)
{
    // The escape \x takes exactly two hexadecimal digits: \x1B[2J is ESC followed by the plain
    // text [2J. Anything that does not fit is kept as written, without an error. Arrays holding a
    // zero byte state their length, since the literal would otherwise be cut there.
    struct Caso {
        const char* scritto;
        QByteArray byte;
    } casi[] = {
        {"AT\\r", QByteArray("AT\r")},
        {"\\n\\t\\e\\\\", QByteArray("\n\t\x1b\\")},
        {"a\\0b", QByteArray("a\0b", 3)},
        {"\\x1B[2J", QByteArray("\x1b[2J")},
        {"\\xff\\x00", QByteArray("\xff\x00", 2)},
        {"fine\\x1", QByteArray("fine\\x1")},        // too short: kept as written
        {"\\xG1", QByteArray("\\xG1")},              // not hexadecimal: kept
        {"\\x\\r", QByteArray("\\x\r")},             // what follows a kept \x is still read
        {"\\q", QByteArray("\\q")},                  // an unknown escape keeps its backslash
        {"fine\\", QByteArray("fine\\")},            // a lone backslash at the end stays
        {"\\\\r", QByteArray("\\r")},                // an escaped backslash, then a plain r
        {"caff\xC3\xA8 \xF0\x9F\x98\x80", QByteArray("caff\xC3\xA8 \xF0\x9F\x98\x80")}, // UTF-8, pairs whole
        {"", QByteArray()},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(Macro::Byte(QString::fromUtf8(c.scritto)), c.byte) << c.scritto;
}

TEST(MacroRiassunto, FirstLineCutAndTheCountOfTheOthers)
{
    // Forty characters is the longest first line shown whole; the forty-first brings the cut and
    // the ellipsis. The count covers the other lines, empty ones included: three lines give +2.
    const QString quaranta(40, u'x');
    struct Caso {
        QStringList righe;
        QString atteso;
    } casi[] = {
        {{}, QString()},
        {{"ls"}, "ls"},
        {{quaranta}, quaranta},
        {{quaranta + "y"}, quaranta + QString::fromUtf8("…")},
        {{"ls", "pwd", ""}, "ls  (+2 righe)"},
    };
    for (const Caso& c : casi) {
        Macro m;
        m.Righe = c.righe;
        EXPECT_EQ(m.Riassunto(), c.atteso);
    }
}

TEST_F(MacroProva, StoredUnderItsFourKeysAndReadBackAfterReopening)
{
    Macro m;
    m.Nome = "Login";
    // The empty line in the middle and the double space must survive the file. The final space is
    // written \x20 because a bare one at the end of a line is refused.
    m.Righe = {"root", "", "\\x1B[2J  spazi\\x20"};
    m.Pausa = 250;
    m.Invio = false;
    m.Tasto = "Ctrl+Alt+1";
    m.Salva(*settings);
    QStringList chiavi = settings->Keys().filter("macro.Login.");
    for (const char* k : {"macro.Login.invio", "macro.Login.pausa", "macro.Login.tasto"})
        EXPECT_TRUE(chiavi.contains(k)) << k;

    // Reading through a newly opened object proves the values come from the file and not from
    // memory.
    settings = FONDA::FSettings::Open(cartella.File("nivara.ini")); // what the file holds
    const auto letta = Macro::Leggi(*settings, "Login");
    ASSERT_TRUE(letta);
    EXPECT_EQ(letta->Nome, "Login");
    EXPECT_EQ(letta->Righe, m.Righe);
    EXPECT_EQ(letta->Pausa, 250);
    EXPECT_FALSE(letta->Invio);
    EXPECT_EQ(letta->Tasto, "Ctrl+Alt+1");

    // Defaults for missing fields, a negative pause as 0, and no macro without its ".invio" key.
    settings->Change("macro.Poca.invio", "true");
    settings->Change("macro.Poca.pausa", -40);
    const auto poca = Macro::Leggi(*settings, "Poca");
    ASSERT_TRUE(poca);
    EXPECT_EQ(poca->Pausa, 0);
    EXPECT_TRUE(poca->Invio);
    EXPECT_TRUE(poca->Righe.isEmpty());
    EXPECT_TRUE(poca->Tasto.isEmpty());
    // A pause alone does not make a macro, so Leggi returns nothing.
    settings->Change("macro.Senza.pausa", 5);
    EXPECT_FALSE(Macro::Leggi(*settings, "Senza"));
}

TEST_F(MacroProva, NamesComeFromTheInvioKeysWithoutDuplicatesSortedIgnoringCase)
{
    // Eight keys give four names: the two spellings of alfa count once, as Alfa; gamma has no
    // "invio" key; "macro..invio" yields the empty name; in "macro.a.b.invio" the name keeps its
    // inner dot; the last two lack the "macro." prefix.
    for (const char* chiave : {"macro.beta.invio", "MACRO.Alfa.INVIO", "macro.alfa.invio", "macro.gamma.pausa",
                               "macro.a.b.invio", "macro..invio", "macroinvio", "altro.x.invio"})
        settings->Change(chiave, "true");
    EXPECT_EQ(Macro::Nomi(*settings), QStringList({"", "a.b", "Alfa", "beta"}));
    EXPECT_EQ(Macro::Tutte(*settings).size(), 4);
}

TEST_F(MacroProva, TogliRemovesOnlyThatMacrosOwnKeys)
{
    // Names chosen to collide with a: two continue it after a dot, one of them with the word that
    // ends a key, and "ab" merely starts with the same letter.
    for (const char* nome : {"a", "a.b", "A.invio", "ab"}) {
        Macro m;
        m.Nome = nome;
        m.Righe = {"x", "y"};
        m.Salva(*settings);
    }
    Macro::Togli(*settings, "A"); // ignoring case
    EXPECT_EQ(Macro::Nomi(*settings), QStringList({"a.b", "A.invio", "ab"}));
    for (const char* nome : {"a.b", "A.invio", "ab"}) {
        const auto m = Macro::Leggi(*settings, nome);
        ASSERT_TRUE(m) << nome;
        EXPECT_EQ(m->Righe, QStringList({"x", "y"})) << nome;
    }
    // Matches "macro.a." followed by one part without dots, so the keys of a.b, which have a
    // further dot, do not count.
    EXPECT_TRUE(settings->Keys().filter(QRegularExpression("^macro\\.a\\.[^.]*$")).isEmpty());
    // Saved at once.
    settings = FONDA::FSettings::Open(cartella.File("nivara.ini"));
    EXPECT_EQ(Macro::Nomi(*settings), QStringList({"a.b", "A.invio", "ab"}));
}

TEST_F(MacroProva, ControlCharactersAreRefusedBeforeTheFileIsTouched)
{
    Macro buona;
    buona.Nome = "Buona";
    buona.Righe = {"ok"};
    buona.Salva(*settings);
    const QByteArray prima = ReadAll(cartella.File("nivara.ini"));

    // These are the characters themselves, not their escapes: "\x1b" here is a real ESC, while the
    // notation with a backslash is accepted. The name made of one space counts as empty.
    struct Caso {
        const char* perche;
        QString nome;
        QStringList righe;
        QString tasto;
    } casi[] = {
        {"CR in a line", "M", {"uno\rdue"}, ""},
        {"LF in a line", "M", {"ok", "uno\ndue"}, ""},
        {"ESC written as it is", "M", {"\x1b[2J"}, ""},
        {"TAB written as it is", "M", {"a\tb"}, ""},
        {"LF in the name", "M\nx", {"ok"}, ""},
        {"CR in the name", "M\r", {"ok"}, ""},
        {"name with a forbidden character", "M=1", {"ok"}, ""},
        {"empty name", " ", {"ok"}, ""},
        {"control character in the key", "M", {"ok"}, "Ctrl+\x01"},
        {"a space the file would trim", "M", {"ls "}, ""},
        {"a line of spaces", "M", {"ok", "   "}, ""},
    };
    for (const Caso& c : casi) {
        Macro m;
        m.Nome = c.nome;
        m.Righe = c.righe;
        m.Tasto = c.tasto;
        EXPECT_TRUE(m.NonValida()) << c.perche;
        // Salva makes the same check by itself, so a caller that skips NonValida still cannot
        // write a bad macro.
        EXPECT_THROW(m.Salva(*settings), std::invalid_argument) << c.perche;
        EXPECT_EQ(ReadAll(cartella.File("nivara.ini")), prima) << c.perche;
        EXPECT_EQ(Macro::Nomi(*settings), QStringList({"Buona"})) << c.perche;
    }
}

TEST(MacroTasto, KeyGestures)
{
    // Short and long key names are both accepted, in any case, and a key may stand without a
    // modifier.
    for (const char* buono : {"Ctrl+Alt+1", "Shift+F6", "F24", "Ctrl+Home", "Meta+PgUp", "Shift+PageUp", "Ctrl+pagedown",
                              "Insert", "A"})
        EXPECT_TRUE(Macro::TastoValido(buono)) << buono;
    // Refused are no text, a modifier without a key, an unknown key, and an unknown modifier even
    // before a good key.
    for (const char* cattivo : {"", "Ctrl+", "Ctrl+Nonesiste", "Fuffa+X"})
        EXPECT_FALSE(Macro::TastoValido(cattivo)) << cattivo;
}

} // namespace
} // namespace Nivara
