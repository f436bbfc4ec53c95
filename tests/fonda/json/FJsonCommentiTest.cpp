#include "fonda/json/FJsonCommenti.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using FONDA::FJsonCommenti;

TEST(FJsonCommentiTest, BlanksCommentsAndTrailingCommasOnly)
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
        {"[1,\r\n]", "[1 \r\n]"},
        {"[1, // c\n]", "[1      \n]"},
        {"[1,,]", "[1, ]"},
        {"{\"a\": [1,], \"b\": {},}", "{\"a\": [1 ], \"b\": {} }"},
        {"[1 /* never closed", "[1 /* never closed"},
        {"[1, /* never closed ]", "[1, /* never closed ]"},
        {"{} // end", "{}       "},
        {"a/b", "a/b"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.dentro);
        EXPECT_EQ(FJsonCommenti::Cancella(caso.dentro), caso.fuori);
    }
}

TEST(FJsonCommentiTest, StrictParserTakesTheResultAndReportsPositionsOfTheFile)
{
    const std::string tollerante = "{\n  // the port\n  \"porta\": 22, /* ssh */\n  \"nomi\": [\"a\", \"b\",],\n}\n";
    const auto documento = nlohmann::json::parse(FJsonCommenti::Cancella(tollerante));
    EXPECT_EQ(documento.at("porta"), 22);
    EXPECT_EQ(documento.at("nomi").size(), 2u);

    // The stray token sits on line 3 of the file; the message says so after the pre-pass.
    try {
        const auto documento = nlohmann::json::parse(FJsonCommenti::Cancella("{ /* a\nb */\n  \"x\" 1 }"));
        FAIL() << "not JSON: " << documento.dump();
    } catch (const nlohmann::json::parse_error& e) {
        EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
    }
}
