/*
 * Feeds byte chunks to a LettoreRighe and compares the lines it hands to a recording IParlatore
 * with the expected list. The table test builds a fresh recorder and reader per case, so no
 * unfinished line leaks into the next case. The second test keeps one reader and switches the
 * voice off and on between chunks.
 */
#include "transport/lines/LettoreRighe.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <vector>

// Readable texts in failure messages.
inline void PrintTo(const QString& testo, std::ostream* os)
{
    *os << '"' << testo.toStdString() << '"';
}

namespace Nivara {
namespace {

class ParlatoreRegistra : public IParlatore {
public:
    bool LeggiRighe() const override { return acceso; }
    void Parla(const QString& riga) override { dette.append(riga); }

    std::atomic<bool> acceso{true};
    QStringList dette;
};

void Dai(LettoreRighe& lettore, const QByteArray& pezzo)
{
    lettore.Aggiungi(pezzo.constData(), static_cast<int>(pezzo.size()));
}

TEST(LettoreRigheTest, TaglieLeRigheComeArrivano)
{
    struct Caso {
        const char* nome;
        std::vector<QByteArray> pezzi;
        QStringList dette;
    };
    const QString lunga = QString(2500, u'x');
    // 1999 units plus a surrogate pair would make 2001, one past the limit of 2000. The expected
    // text drops the pair whole, and the z after it takes the 2000th place.
    const QString quasi = QString(1999, u'y');
    // Text without a line end stays unsaid: in the second case "tre" is missing from the expected
    // list.
    const Caso casi[] = {
        {"CR LF gives one line", {"abc\r\n"}, {"abc"}},
        {"LF and CR alone end lines too", {"uno\ndue\rtre"}, {"uno", "due"}},
        {"empty lines say nothing", {"\r\n\r\n\n"}, {}},
        {"a line across chunks", {"mez", "za\r"}, {"mezza"}},
        {"a character split between chunks", {"caff\xC3", "\xA8\n"}, {QStringLiteral("caff\u00E8")}},
        {"invalid bytes become the replacement character", {"a\xFF" "b\n"}, {QStringLiteral("a\uFFFDb")}},
        {"a bad sequence split between chunks keeps what follows", {"x\xE2", "A\xF0\x9F", "\x98" "B\n"},
         {QString::fromUtf8("x\xE2" "A\xF0\x9F\x98" "B")}},
        {"a long line keeps its first 2000 characters", {lunga.toUtf8() + "\n"}, {lunga.left(2000)}},
        {"a surrogate pair is never cut at the limit", {quasi.toUtf8() + "\xF0\x9F\x98\x80z\n"}, {quasi + u'z'}},
        {"the next line starts afresh after a cut one", {lunga.toUtf8() + "\nok\n"}, {lunga.left(2000), "ok"}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        ParlatoreRegistra voce;
        LettoreRighe lettore(&voce);
        for (const QByteArray& pezzo : caso.pezzi)
            Dai(lettore, pezzo);
        EXPECT_EQ(voce.dette, caso.dette);
    }
}

TEST(LettoreRigheTest, SenzaVoceOConLaLetturaSpentaNonFaNulla)
{
    LettoreRighe senza(nullptr);
    Dai(senza, "abc\n");

    ParlatoreRegistra voce;
    LettoreRighe lettore(&voce);
    // A line completed while the voice is off is dropped, not saved for later: after switching on,
    // the list holds just the second line.
    voce.acceso = false;
    Dai(lettore, "detto mai\n");
    EXPECT_TRUE(voce.dette.isEmpty());
    voce.acceso = true;
    Dai(lettore, "ora si\n");
    EXPECT_EQ(voce.dette, QStringList{"ora si"});
}

} // namespace
} // namespace Nivara
