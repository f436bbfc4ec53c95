#include "assistant/register/FileConfigurazione.h"

#include <gtest/gtest.h>

#include <string>

namespace Nivara {
namespace {

TEST(FileConfigurazioneTest, CommentsAndTrailingCommasBlankedOut)
{
    const struct {
        std::string dentro;
        std::string fuori;
    } casi[] = {
        {"{\"a\": 1, // x\n}", "{\"a\": 1      \n}"},
        {"[1, /* a\nb */ ]", "[1      \n     ]"},
        {"{\"s\": \"// /* , }\"}", "{\"s\": \"// /* , }\"}"},
        {"{\"s\": \"\\\", // no\"}", "{\"s\": \"\\\", // no\"}"},
        {"[1,\n\t]", "[1 \n\t]"},
        {"[1, // c\n]", "[1      \n]"},
        {"[1,,]", "[1, ]"},
        {"{\"a\": [1,], \"b\": {},}", "{\"a\": [1 ], \"b\": {} }"},
        {"[1 /* never closed", "[1 /* never closed"},
        {"{} // end", "{}       "},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.dentro);
        EXPECT_EQ(FileConfigurazione::SenzaCommenti(caso.dentro), caso.fuori);
    }
}

} // namespace
} // namespace Nivara
