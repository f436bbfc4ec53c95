#include "fonda/mcp/FServerMcp.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using FONDA::FChiamataMcp;
using FONDA::FRisultatoMcp;
using FONDA::FServerMcp;

namespace {

// The line breaks matter: the tool list test expects this schema back without them and without the
// indentation, since a reply has to fit on one line.
const char* const EcoSchema = R"({
    "type":"object",
    "properties":{
        "testo":{"type":"string"}
    },
    "required":["testo"]
})";

// A server with one tool of every kind of outcome.
class ServerMcp : public testing::Test {
protected:
    // The order of registration is part of the expectations: the tool list test names the tools in
    // this order.
    ServerMcp() : server("prova", "1.2.3")
    {
        // Richiesto turns a missing or null testo into the invalid_argument result of the call
        // table, so the body needs no check of its own. The title is set on what Aggiungi returns;
        // only eco gets one, which lets the list test compare a tool with a title and one without.
        server.Aggiungi("eco", "Ripete il testo.", EcoSchema, [](const FChiamataMcp& call) {
            return FRisultatoMcp().AggiungiTesto("ok: " + call.Richiesto("testo"));
        }, true).title = "Eco";
        // The empty schema is listed as an object without properties, and the closing false as
        // readOnlyHint false. DiErrore makes a normal result with isError true, not a JSON-RPC
        // error.
        server.Aggiungi("guasto", "Sempre un errore.", "", [](const FChiamataMcp&) {
            return FRisultatoMcp::DiErrore("sessione 7 non trovata");
        }, false);
        // Ends up as a tool error with "runtime_error: " ahead of the message. The message holds
        // UTF-8 bytes outside ASCII, so the expected reply also checks how what() is decoded.
        server.Aggiungi("lancia", "Fallisce.", "", [](const FChiamataMcp&) -> FRisultatoMcp {
            throw std::runtime_error("rotto \xC2\xAB" "x" "\xC2\xBB");
        }, false);
        // The same name twice: both entries are listed, but a call reaches the later one and
        // answers "secondo".
        server.Aggiungi("doppio", "Il primo.", "", [](const FChiamataMcp&) {
            return FRisultatoMcp().AggiungiTesto("primo");
        }, false);
        server.Aggiungi("doppio", "Il secondo.", "", [](const FChiamataMcp&) {
            return FRisultatoMcp().AggiungiTesto("secondo");
        }, false);
        // Without a handler the tool is still listed, yet a call to it is answered like a call to
        // an unknown tool.
        server.Aggiungi("vuoto", "Senza esecutore.", "", nullptr, false);
        // The token comes back as JSON text: the number 5 gives 5, a string keeps its quotes, and
        // a null token counts as absent and gives "none".
        server.Aggiungi("token", "Il token di avanzamento.", "", [](const FChiamataMcp& call) {
            return FRisultatoMcp().AggiungiTesto(call.TokenProgresso().value_or("none"));
        }, true);
        // The three bytes 0x89, P and N fill exactly one base64 group, so the expected data is
        // iVBO without padding.
        server.Aggiungi("immagine", "Tre byte.", "", [](const FChiamataMcp&) {
            return FRisultatoMcp().AggiungiTesto("ok").AggiungiImmagine(QByteArray("\x89PN", 3), "image/png");
        }, true);
    }

    // Every reply must be strict JSON on one line.
    std::optional<QString> Send(const QString& line)
    {
        std::optional<QString> reply = server.Elabora(line);
        if (reply) {
            // EXPECT rather than ASSERT, because gtest's fatal checks need a function that returns
            // void and this one has to hand the reply on.
            EXPECT_FALSE(reply->contains(u'\n') || reply->contains(u'\r')) << reply->toStdString();
            EXPECT_TRUE(nlohmann::json::accept(reply->toStdString())) << reply->toStdString();
        }
        return reply;
    }

    // Nothing is escaped here: the tool name is pasted between quotes and the arguments as they
    // are, so they must be a complete JSON value such as {}.
    static QString Call(const QString& tool, const QString& arguments)
    {
        return R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":")" + tool +
               R"(","arguments":)" + arguments + "}}";
    }
    // The text must already be in its escaped JSON form. This fits results with a single text item
    // only; the image case spells out its whole reply.
    static QString Result(const QString& contentText, bool error)
    {
        return R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"type":"text","text":")" + contentText +
               R"("}],"isError":)" + (error ? "true" : "false") + "}}";
    }

    // gtest builds a new fixture for each test, so a title or client set in one test does not
    // reach the next.
    FServerMcp server;
};

// A missing reply means that Elabora must return nothing at all, which is not the same as an empty
// text.
struct LineCase {
    QString line;
    std::optional<QString> reply;
};

// The id is null because a line that cannot be parsed yields none.
const QString ParseError = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})";
// Expected where an invalid message carries no id: an empty object, a wrong version without an id,
// or a batch element that is not an object.
const QString InvalidNull = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request"}})";
const QString Pong1 = R"({"jsonrpc":"2.0","id":1,"result":{}})";
const QString Ping1 = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// A missing id makes a valid message a notification, which gets no reply even if its method is
// unknown, while an id of null is still answered. An invalid message is answered in both cases, so
// version "1.0" without an id gives an error with a null id. A method of null counts as an empty
// name and is not found, whereas a number or an object makes the request invalid. In a batch the
// notifications drop out of the reply array, and if nothing remains there is no reply.
TEST_F(ServerMcp, EnvelopeAndFramingTable)
{
    // The two nested cases are well-formed JSON, 71 and 65 levels deep, so it is the depth that
    // gets them refused. Ids are not echoed as written but as parsed: 3.0 comes back as 3, fifteen
    // nines stay as they are, and 1000000000000000, one digit longer, turns into 1E+15. NaN and
    // true come back as strings.
    const LineCase cases[] = {
        // not JSON
        {"", ParseError},
        {" \t ", ParseError},
        {"hello", ParseError},
        {"\"{}\"", ParseError},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"", ParseError},
        {"{\"a\":" + QString("[").repeated(70) + QString("]").repeated(70) + "}", ParseError},
        {"[" + QString("{\"a\":").repeated(64) + "1" + QString("}").repeated(64) + "]", ParseError},
        // framing leftovers and byte-order marks
        {QString(QChar(0xFEFF)) + QChar(0xFEFF) + Ping1 + "\r", Pong1},
        {"  " + Ping1 + "  \r\n", Pong1},
        // request validity
        {R"({"jsonrpc":2.0,"id":1,"method":"ping"})", Pong1},
        {R"({"jsonrpc":2,"id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"invalid request"}})"},
        {R"({"id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"invalid request"}})"},
        {R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
        {R"({"jsonrpc":"1.0","method":"ping"})", InvalidNull},
        {R"({"jsonrpc":"2.0","id":1,"method":7})", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"invalid request"}})"},
        {R"({"jsonrpc":"2.0","id":1,"method":{}})", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"invalid request"}})"},
        {R"({"jsonrpc":"2.0","id":1,"method":null})", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"method not found: "}})"},
        {"{}", InvalidNull},
        // the first occurrence of a request member counts
        {R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping","method":"nope"})", Pong1},
        // ids
        {R"({"jsonrpc":"2.0","id":3.0,"method":"ping"})", R"({"jsonrpc":"2.0","id":3,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":1e20,"method":"ping"})", R"({"jsonrpc":"2.0","id":1E+20,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":-7,"method":"ping"})", R"({"jsonrpc":"2.0","id":-7,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":2.5,"method":"ping"})", R"({"jsonrpc":"2.0","id":2.5,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":0.00001,"method":"ping"})", R"({"jsonrpc":"2.0","id":1E-05,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":999999999999999,"method":"ping"})", R"({"jsonrpc":"2.0","id":999999999999999,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":1000000000000000,"method":"ping"})", R"({"jsonrpc":"2.0","id":1E+15,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":1.7976931348623157e308,"method":"ping"})", R"({"jsonrpc":"2.0","id":1.7976931348623157E+308,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":NaN,"method":"ping"})", R"({"jsonrpc":"2.0","id":"NaN","result":{}})"},
        {R"({"jsonrpc":"2.0","id":"a\"b","method":"ping"})", R"({"jsonrpc":"2.0","id":"a\"b","result":{}})"},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", R"({"jsonrpc":"2.0","id":"true","result":{}})"},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
        // methods
        {R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})", R"({"jsonrpc":"2.0","id":1,"result":{"resources":[]}})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"prompts/list"})", R"({"jsonrpc":"2.0","id":1,"result":{"prompts":[]}})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"notifications/x"})", Pong1},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":4}})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"no/such"})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":"q","method":"Ping"})", R"({"jsonrpc":"2.0","id":"q","error":{"code":-32601,"message":"method not found: Ping"}})"},
        // batches
        {"[" + Ping1 + R"(,{"jsonrpc":"2.0","method":"notifications/initialized"}])", "[" + Pong1 + "]"},
        {R"([{"jsonrpc":"2.0","method":"notifications/a"},{"jsonrpc":"2.0","method":"notifications/b"}])", std::nullopt},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"x"},5])",
         R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"method not found: x"}},)" +
             InvalidNull + "]"},
        {"[]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"empty batch"}})"},
        {"[ ]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"empty batch"}})"},
    };
    for (const LineCase& c : cases) {
        // Cut short because the nesting cases run to hundreds of characters.
        SCOPED_TRACE(c.line.left(120).toStdString());
        const std::optional<QString> reply = Send(c.line);
        // ASSERT, because the comparison below reads both optionals and needs them to agree first.
        // It leaves the whole test, so the cases after a mismatch do not run.
        ASSERT_EQ(reply.has_value(), c.reply.has_value()) << reply.value_or("(none)").toStdString();
        if (reply) {
            EXPECT_EQ(reply->toStdString(), c.reply->toStdString());
        }
    }
}

// Failures take two forms. A missing or empty name and an unknown tool are JSON-RPC errors with
// code -32602; a tool that reports an error, throws or lacks an argument gives a result with
// isError true. Leaving out the arguments object has the same effect as passing an empty one.
TEST_F(ServerMcp, ToolCallTable)
{
    // The string token is escaped twice. Its value is t"1, its JSON text is "t\"1" with the outer
    // quotes, and placing that inside the text item escapes each quote and backslash again, giving
    // \"t\\\"1\".
    const LineCase cases[] = {
        {R"({"jsonrpc":"2.0","id":9,"method":"tools/call"})", R"({"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"tools/call needs params.name"}})"},
        {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":""}})", R"({"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"tools/call needs params.name"}})"},
        {Call("nessuno", "{}"), R"({"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"unknown tool: nessuno"}})"},
        {Call("vuoto", "{}"), R"({"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"unknown tool: vuoto"}})"},
        {Call("eco", R"({"testo":"ciao \"tu\"\n"})"), Result(R"(ok: ciao \"tu\"\n)", false)},
        {Call("eco", R"({"testo":"\ud83d\ude00"})"), Result(QString::fromUtf8("ok: \xF0\x9F\x98\x80"), false)},
        {Call("eco", "{}"), Result(QString::fromUtf8("invalid_argument: missing argument \xC2\xABtesto\xC2\xBB"), true)},
        {Call("eco", R"({"testo":null})"), Result(QString::fromUtf8("invalid_argument: missing argument \xC2\xABtesto\xC2\xBB"), true)},
        {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"eco"}})", Result(QString::fromUtf8("invalid_argument: missing argument \xC2\xABtesto\xC2\xBB"), true)},
        {Call("guasto", "{}"), Result("sessione 7 non trovata", true)},
        {Call("lancia", "{}"), Result(QString::fromUtf8("runtime_error: rotto \xC2\xABx\xC2\xBB"), true)},
        {Call("doppio", "{}"), Result("secondo", false)},
        {Call("immagine", "{}"), R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"type":"text","text":"ok"},{"type":"image","data":"iVBO","mimeType":"image/png"}],"isError":false}})"},
        {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"token","_meta":{"progressToken":5}}})", Result("5", false)},
        {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"token","_meta":{"progressToken":"t\"1"}}})", Result(R"(\"t\\\"1\")", false)},
        {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"token","_meta":{"progressToken":null}}})", Result("none", false)},
        // a call without an id still runs, but nothing is sent back
        {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"guasto"}})", std::nullopt},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const std::optional<QString> reply = Send(c.line);
        ASSERT_EQ(reply.has_value(), c.reply.has_value());
        if (reply) {
            EXPECT_EQ(reply->toStdString(), c.reply->toStdString());
        }
    }
}

TEST_F(ServerMcp, BadBytesAndLongTextsAreCarried)
{
    // 0xff does not occur in UTF-8, and 0xc3 needs a continuation byte, which b is not. fromUtf8
    // therefore puts one U+FFFD in place of each before the server sees the line, and the b
    // survives.
    const QByteArray bytes = QByteArray(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"eco","arguments":{"testo":"a)") +
                             "\xff\xc3" + "b\"}}}";
    EXPECT_EQ(Send(QString::fromUtf8(bytes)), Result(QString::fromUtf8("ok: a\xEF\xBF\xBD\xEF\xBF\xBD" "b"), false));

    // 7 characters repeated 300000 times make 2.1 million. The brackets inside the string never
    // balance, so the case would fail if they counted towards the nesting depth.
    const QString big = QString("x{[\"]},").repeated(300000);
    QString escaped = big;
    // The quote is the only character here that JSON must escape, so the same text serves as the
    // input and as the expected output.
    escaped.replace("\"", "\\\"");
    EXPECT_EQ(Send(Call("eco", R"({"testo":")" + escaped + R"("})")), Result("ok: " + escaped, false));
}

// The steps build on each other, because the client description is kept from one initialize to the
// next until a new clientInfo replaces it.
TEST_F(ServerMcp, InitializeEchoesTheVersionAndRemembersTheClient)
{
    EXPECT_EQ(server.Cliente(), "");
    server.SetTitolo("Prova");
    server.SetIstruzioni("Usa \"eco\".");
    EXPECT_EQ(Send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"claude-code","version":"2.1.0"}}})"),
              R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"prova","title":"Prova","version":"1.2.3"},"instructions":"Usa \"eco\"."}})");
    EXPECT_EQ(server.Cliente(), "claude-code 2.1.0");

    // Empty texts remove the title and instructions members from the reply instead of sending them
    // empty. Without params the version falls back to 2025-06-18.
    server.SetTitolo("");
    server.SetIstruzioni("");
    EXPECT_EQ(Send(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"),
              R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"prova","version":"1.2.3"}}})");
    EXPECT_EQ(server.Cliente(), "claude-code 2.1.0"); // no clientInfo: the description stays

    // A clientInfo with only a version replaces the whole description, so the result is "9" and
    // the earlier name is gone.
    const std::optional<QString> latest = Send(R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2025-11-25","clientInfo":{"version":"9"}}})");
    ASSERT_TRUE(latest);
    EXPECT_TRUE(latest->contains(R"("protocolVersion":"2025-11-25")"));
    EXPECT_EQ(server.Cliente(), "9");
    // An empty version is treated like a missing one.
    EXPECT_TRUE(Send(R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":""}})")->contains("2025-06-18"));
}

TEST_F(ServerMcp, ToolListKeepsOrderAndPutsSchemasOnOneLine)
{
    const std::optional<QString> reply = Send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    ASSERT_TRUE(reply);
    // Covers the first two tools in full: one with a title and a schema of its own, one with
    // neither.
    const QString prefix = R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"eco","title":"Eco","description":"Ripete il testo.","inputSchema":{"type":"object","properties":{"testo":{"type":"string"}},"required":["testo"]},"annotations":{"readOnlyHint":true}},{"name":"guasto","description":"Sempre un errore.","inputSchema":{"type":"object","properties":{}},"annotations":{"readOnlyHint":false}},)";
    EXPECT_EQ(reply->left(prefix.size()).toStdString(), prefix.toStdString());
    // The remaining tools are checked by name only, read with a separate JSON parser.
    const nlohmann::json tools = nlohmann::json::parse(reply->toStdString())["result"]["tools"];
    std::vector<std::string> names;
    for (const auto& tool : tools)
        names.push_back(tool["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"eco", "guasto", "lancia", "doppio", "doppio", "vuoto", "token", "immagine"}));

    // Elenco gives the bare result object without the JSON-RPC envelope.
    FServerMcp empty("e", "0");
    EXPECT_EQ(empty.Elenco(), R"({"tools":[]})");
}

TEST(JsonRpcHandler, FailuresAndEmptyRepliesBecomeInternalErrors)
{
    int calls = 0;
    // The return type is written out because "return {}" gives the compiler nothing to deduce it
    // from.
    FONDA::FJsonRpc failing([&](const QString& method, const FONDA::FJsonTool::JnodePtr&) -> FONDA::FJsonRpc::Risposta {
        ++calls;
        if (method == "boom")
            throw std::runtime_error("guasto \xC2\xABinterno\xC2\xBB");
        // An int carries no message, so the reply falls back to "internal error", while the
        // runtime_error above passes its own text on. Both get code -32603.
        if (method == "odd")
            throw 5;
        if (method == "coded")
            return FONDA::FJsonRpc::Risposta::Errore(-32000, "custom");
        return {}; // neither result nor code
    });
    // An ordinary literal, because hex escapes are not processed inside a raw string.
    EXPECT_EQ(failing.Elabora(R"({"jsonrpc":"2.0","id":1,"method":"boom"})"),
              QString::fromUtf8("{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32603,\"message\":\"guasto \xC2\xABinterno\xC2\xBB\"}}"));
    EXPECT_EQ(failing.Elabora(R"({"jsonrpc":"2.0","id":2,"method":"odd"})"),
              R"({"jsonrpc":"2.0","id":2,"error":{"code":-32603,"message":"internal error"}})");
    EXPECT_EQ(failing.Elabora(R"({"jsonrpc":"2.0","id":3,"method":"coded"})"),
              R"({"jsonrpc":"2.0","id":3,"error":{"code":-32000,"message":"custom"}})");
    EXPECT_EQ(failing.Elabora(R"({"jsonrpc":"2.0","id":4,"method":"empty"})"),
              R"({"jsonrpc":"2.0","id":4,"error":{"code":-32603,"message":""}})");
    EXPECT_EQ(failing.Elabora(R"({"jsonrpc":"2.0","method":"boom"})"), std::nullopt); // notification: ran, silent
    // Four requests and one notification: the handler ran for the silent one as well.
    EXPECT_EQ(calls, 5);
}

// Each break goes together with the spaces and tabs after it, and blanks at both ends of the text
// go too; spaces within a line stay, as in "[ 2 ]". Nothing takes the place of a break, so "a" and
// "b" on separate lines become "ab". In JSON this is harmless, since a string cannot contain a raw
// line break.
TEST(ServerMcpText, SuUnaRigaDropsBreaksAndTheirIndentation)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"{\n  \"a\": 1,\r\n\t \"b\" : [ 2 ]\n}\n", "{\"a\": 1,\"b\" : [ 2 ]}"},
        {"  x\r \ty  ", "xy"},
        {"a\n\n   b", "ab"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FServerMcp::SuUnaRiga(c.in), c.out) << c.in.toStdString();
}

// Four threads share one server, and each sends 200 pairs of an initialize and a tool call.
TEST_F(ServerMcp, ConcurrentLinesGetTheirOwnReplies)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Unique across the threads, since i stays below 1000: thread 3 uses 3000 to 3199.
                const QString id = QString::number(t * 1000 + i);
                const QString who = "c" + QString::number(t);
                server.Elabora(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"clientInfo":{"name":")" + who + R"(","version":"1"}}})");
                const QString description = server.Cliente();
                // Another thread may have set the description in between, so only its shape is
                // checked, such as "c2 1". A mixed or half-written text would fail.
                if (!description.startsWith("c") || !description.endsWith(" 1"))
                    ++wrong;
                const auto reply = server.Elabora(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":"eco","arguments":{"testo":")" + id + R"("}}})");
                // The id stands in the envelope and in the tool's text, so a reply meant for
                // another thread differs in both.
                if (reply != R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"content":[{"type":"text","text":"ok: )" + id + R"("}],"isError":false}})")
                    ++wrong;
            }
        });
    // Joining comes before the check because the threads use the locals of this test by reference.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace

namespace {

// A request is registered with its client while its line is read, so a cancellation read right after it
// reaches it even before it runs: it runs stopped, and no reply is sent. Notifications and parse errors
// are answered on the reading thread; the current token is set only while a request runs.
TEST(ServerMcpCanale, CancellationReachesARequestBeforeItRuns)
{
    FServerMcp server("prova", "1");
    std::atomic<int> fermate{0};
    server.Aggiungi("guarda", "", "", [&](const FChiamataMcp& call) {
        fermate += call.Annullata() && FChiamataMcp::FermataCorrente().stop_requested() ? 1 : 0;
        return FRisultatoMcp().AggiungiTesto("visto");
    }, true);
    std::vector<std::string> inviate;
    auto canale = std::make_shared<FONDA::FCanaleMcp>([&](const QString& riga) { inviate.push_back(riga.toStdString()); });

    FServerMcp::Lavoro primo = server.Prepara(
        R"({"jsonrpc":"2.0","id":"a","method":"tools/call","params":{"name":"guarda","arguments":{}}})", canale);
    FServerMcp::Lavoro secondo = server.Prepara(
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"guarda","arguments":{}}})", canale);
    ASSERT_TRUE(primo.esegui && secondo.esegui);
    EXPECT_FALSE(primo.risposta);
    EXPECT_EQ(canale->InCorso(), 2);
    const FServerMcp::Lavoro annulla =
        server.Prepara(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"a"}})", canale);
    EXPECT_FALSE(annulla.esegui);
    EXPECT_FALSE(annulla.risposta);

    EXPECT_EQ(primo.esegui(), std::nullopt);
    EXPECT_EQ(fermate.load(), 1);
    const std::optional<QString> risposta = secondo.esegui();
    ASSERT_TRUE(risposta);
    EXPECT_EQ(nlohmann::json::parse(risposta->toStdString())["id"], 7);
    EXPECT_EQ(fermate.load(), 1);
    EXPECT_EQ(canale->InCorso(), 0);
    EXPECT_FALSE(FChiamataMcp::FermataCorrente().stop_requested());

    const FServerMcp::Lavoro rotta = server.Prepara("{", canale);
    EXPECT_FALSE(rotta.esegui);
    ASSERT_TRUE(rotta.risposta);
    EXPECT_NE(rotta.risposta->indexOf(QStringLiteral("-32700")), -1);
    EXPECT_TRUE(inviate.empty());
}

// While a request with a progress token runs, the client hears notifications/progress with that token and a
// rising count; it stops with the request.
TEST(ServerMcpCanale, ProgressWhileARequestWithATokenRuns)
{
    std::mutex blocco;
    std::vector<nlohmann::json> inviate;
    auto canale = std::make_shared<FONDA::FCanaleMcp>(
        [&](const QString& riga) {
            std::lock_guard guardia(blocco);
            inviate.push_back(nlohmann::json::parse(riga.toStdString()));
        },
        std::chrono::milliseconds(10));
    const auto richiesta = canale->Registra("3", QStringLiteral("{\"k\":1}"));
    const auto senza = canale->Registra("4", std::nullopt);
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard guardia(blocco);
            if (inviate.size() >= 3)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    canale->Rilascia(richiesta);
    canale->Rilascia(senza);
    std::lock_guard guardia(blocco);
    ASSERT_GE(inviate.size(), 3u);
    for (std::size_t i = 0; i < inviate.size(); ++i) {
        EXPECT_EQ(inviate[i]["method"], "notifications/progress");
        EXPECT_EQ(inviate[i]["params"]["progressToken"], nlohmann::json({{"k", 1}}));
        if (i > 0) {
            EXPECT_GT(inviate[i]["params"]["progress"], inviate[i - 1]["params"]["progress"]);
        }
    }
}

} // namespace
