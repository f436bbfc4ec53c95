/*
 * Feeds byte streams to RighePipe and checks both of its uses: cutting into lines (Aggiungi, then
 * Fine) and rewriting line ends as LF (Normalizza, then FineNormalizza). The closing call is
 * needed because a last line without an end is only known to be complete when the stream stops.
 * Each stream is fed in one piece and byte by byte, so state carried between reads is covered too.
 */
#include "assistant/pipe/RighePipe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Nivara {
namespace {

struct Caso {
    const char* nome;
    QByteArray flusso;
    std::vector<QByteArray> righe; // what Aggiungi + Fine give
    QByteArray normalizzato;       // what Normalizza + FineNormalizza give
};

// In "a\r\r\nb\n" the first CR ends "a" and the CR LF ends an empty line. An empty stream gives no
// line at all, not an empty one. Literals are split after \xBF because a following "a" or "b"
// would be read as another hex digit.
const std::vector<Caso> Casi = {
    {"LF", "a\nb\n", {"a", "b"}, "a\nb\n"},
    {"CR LF and a last line without end", "a\r\nb", {"a", "b"}, "a\nb\n"},
    {"lone CR", "a\rb\r", {"a", "b"}, "a\nb\n"},
    {"CR then CR LF", "a\r\r\nb\n", {"a", "", "b"}, "a\n\nb\n"},
    {"empty lines", "\n\r\n\r", {"", "", ""}, "\n\n\n"},
    {"mark at the start", "\xEF\xBB\xBF{}\n", {"{}"}, "{}\n"},
    {"mark only at the start", "\xEF\xBB\xBF" "a\n\xEF\xBB\xBF" "b\n", {"a", "\xEF\xBB\xBF" "b"}, "a\n\xEF\xBB\xBF" "b\n"},
    {"start like the mark", "\xEF\xBB" "a\n", {"\xEF\xBB" "a"}, "\xEF\xBB" "a\n"},
    {"stream of a partial mark", "\xEF", {"\xEF"}, "\xEF\n"},
    {"nothing", "", {}, ""},
    {"UTF-8 passes", "citt\xC3\xA0\r\n", {"citt\xC3\xA0"}, "citt\xC3\xA0\n"},
};

// Every case fed whole and one byte at a time: the cut of the reads never changes the lines.
TEST(RighePipeTest, LinesAndLineEnds)
{
    for (const Caso& caso : Casi)
        for (const qsizetype passo : {caso.flusso.size() + 1, qsizetype(1)}) {
            SCOPED_TRACE(std::string(caso.nome) + (passo == 1 ? " (byte by byte)" : ""));
            // Two objects, since each keeps its own state between calls, such as a CR whose LF may
            // come with the next read.
            RighePipe righe;
            RighePipe normale;
            std::vector<RighePipe::Riga> uscita;
            QByteArray normalizzato;
            for (qsizetype i = 0; i < caso.flusso.size(); i += passo) {
                const qsizetype n = std::min(passo, caso.flusso.size() - i);
                righe.Aggiungi(caso.flusso.constData() + i, n, uscita);
                normalizzato += normale.Normalizza(caso.flusso.constData() + i, n);
            }
            // Gives nothing when the stream ended with a line end; otherwise "a\nb\n" would yield
            // a third line.
            if (auto ultima = righe.Fine())
                uscita.push_back(*ultima);
            normalizzato += normale.FineNormalizza();

            std::vector<QByteArray> testi;
            for (const RighePipe::Riga& riga : uscita) {
                EXPECT_FALSE(riga.troppoLunga);
                testi.push_back(riga.testo);
            }
            EXPECT_EQ(testi, caso.righe);
            EXPECT_EQ(normalizzato, caso.normalizzato);
        }
}

// A line past the limit is dropped whole and reported; the next one is whole again, also when the long one
// came in pieces.
TEST(RighePipeTest, LineLimit)
{
    for (const qsizetype passo : {qsizetype(100), qsizetype(1)}) {
        // The limit counts the text without its line end: "abcd" with 4 bytes passes, "abcde" with
        // 5 does not.
        RighePipe righe(4);
        const QByteArray flusso = "abcd\nabcde\r\nxy\nabcdefghij";
        std::vector<RighePipe::Riga> uscita;
        for (qsizetype i = 0; i < flusso.size(); i += passo)
            righe.Aggiungi(flusso.constData() + i, std::min(passo, flusso.size() - i), uscita);
        if (auto ultima = righe.Fine())
            uscita.push_back(*ultima);
        // Stops the case here if the count differs, as the indexes below need four entries. The
        // last long line must be reported although no line end follows it.
        ASSERT_EQ(uscita.size(), 4u);
        EXPECT_EQ(uscita[0].testo, "abcd");
        EXPECT_FALSE(uscita[0].troppoLunga);
        EXPECT_TRUE(uscita[1].troppoLunga);
        EXPECT_TRUE(uscita[1].testo.isEmpty());
        EXPECT_EQ(uscita[2].testo, "xy");
        EXPECT_FALSE(uscita[2].troppoLunga);
        EXPECT_TRUE(uscita[3].troppoLunga);
    }
}

} // namespace
} // namespace Nivara
