// libFuzzer target for the MCP server's request handling: any line (JSON-RPC, batches, broken text) gets at
// most one reply, which is one line of JSON, and never crashes the server. The tool reads its arguments the
// way the program's tools do.
#include "fonda/json/FJsonTool.h"
#include "fonda/mcp/FChiamataMcp.h"
#include "fonda/mcp/FRisultatoMcp.h"
#include "fonda/mcp/FServerMcp.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace FONDA;

namespace {

FServerMcp& Server()
{
    static FServerMcp* server = [] {
        auto* s = new FServerMcp(QStringLiteral("NIVARA"), QStringLiteral("0.0.0"));
        s->SetIstruzioni(QStringLiteral("prova"));
        s->Aggiungi(
            QStringLiteral("eco"), QStringLiteral("Ripete il testo."),
            QStringLiteral(R"({"type":"object","properties":{"testo":{"type":"string"},"n":{"type":"integer"}},)"
                           R"("required":["testo"]})"),
            [](const FChiamataMcp& chiamata) {
                FRisultatoMcp risultato;
                risultato.AggiungiTesto(chiamata.Richiesto(QStringLiteral("testo")) +
                                        QString::number(chiamata.Intero(QStringLiteral("n"), 0)) +
                                        (chiamata.Booleano(QStringLiteral("b"), false) ? u'1' : u'0'));
                return risultato;
            },
            true);
        return s;
    }();
    return *server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n)
{
    const QString riga = QString::fromUtf8(reinterpret_cast<const char*>(dati), static_cast<qsizetype>(n));
    std::optional<QString> risposta;
    try {
        risposta = Server().Elabora(riga);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "eccezione uscita dal server: %s\n", e.what());
        std::abort();
    }
    if (!risposta)
        return 0;
    if (risposta->contains(u'\n') || risposta->contains(u'\r')) {
        std::fprintf(stderr, "risposta su piu' righe\n");
        std::abort();
    }
    if (!FJsonTool().Parse(*risposta)) {
        std::fprintf(stderr, "risposta che non e' JSON: %s\n", risposta->left(400).toUtf8().constData());
        std::abort();
    }
    return 0;
}
