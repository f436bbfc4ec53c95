#include "fonda/text/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The whole part of a chunk's bytes: what is left out waits for the next chunk.
TEST(Utf8Interi, LasciaFuoriSoloUnCarattereAncoraAMeta)
{
    struct Caso {
        const char* nome;
        std::string byte;
        qsizetype interi;
    };
    const Caso casi[] = {
        {"nothing", "", 0},
        {"ASCII", "abc", 3},
        {"two bytes whole", "\xC3\xA8", 2},
        {"two bytes, one missing", "a\xC3", 1},
        {"three bytes, one or two missing", "a\xE2\x82", 1},
        {"three bytes, the lead alone", "ab\xE2", 2},
        {"four bytes whole", "\xF0\x9F\x98\x80", 4},
        {"four bytes, one missing", "a\xF0\x9F\x98", 1},
        {"a lone continuation byte counts as whole", "a\x80", 2},
        {"three continuation bytes count as whole", "\x80\x80\x80", 3},
        {"bytes that start nothing count as whole", "a\xF8\xFF", 3},
        {"a lead further back than three bytes", "\xE2\x82\xAC\x80", 4},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(FONDA::RENDER::Utf8Interi(caso.byte.data(), static_cast<qsizetype>(caso.byte.size())), caso.interi);
    }
}

} // namespace
