// A stdio MCP server with two dummy tools, for the official SDK client: one JSON-RPC message per line on
// standard input, each reply as one line on standard output.
#include "fonda/mcp/FServerMcp.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

using FONDA::FChiamataMcp;
using FONDA::FRisultatoMcp;
using FONDA::FServerMcp;

namespace {

// A text that begins with "ok" is a success, any other a tool error.
FRisultatoMcp Esito(const QString& text)
{
    // The prefix alone decides: "ok: 5" is a success, "sessione 7 non trovata" an error.
    return text.startsWith(QStringLiteral("ok")) ? FRisultatoMcp().AggiungiTesto(text) : FRisultatoMcp::DiErrore(text);
}

// A pipe may take only part of a block, so each round moves on by what was written until nothing
// is left. An interrupted call is repeated; any other failure, or a write of 0 bytes, gives false.
bool WriteAll(const QByteArray& bytes)
{
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, at, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        left -= n;
    }
    return true;
}

} // namespace

int main()
{
    FServerMcp server(QStringLiteral("nivara-prova"), QStringLiteral("1.2.3"));
    server.SetTitolo(QStringLiteral("NIVARA prova"));
    server.SetIstruzioni(QStringLiteral("Due strumenti di prova: somma e rifiuta."));
    server.Aggiungi(QStringLiteral("somma"), QStringLiteral("Somma a e b."),
                    QStringLiteral("{\n  \"type\":\"object\",\n  \"properties\":{\n    \"a\":{\"type\":\"integer\"},\n"
                                   "    \"b\":{\"type\":\"integer\",\"default\":0}\n  },\n  \"required\":[\"a\"]\n}"),
                    [](const FChiamataMcp& call) {
                        (void)call.Richiesto(QStringLiteral("a"));
                        // Richiesto is called just before for its failure on a missing a; its
                        // value is not used. A missing b counts as 0, so a = 2 alone gives "ok:
                        // 2".
                        const qint64 a = call.Intero(QStringLiteral("a"), 0);
                        const qint64 b = call.Intero(QStringLiteral("b"), 0);
                        return Esito(QStringLiteral("ok: ") + QString::number(a + b));
                    },
                    true);
    server.Aggiungi(QStringLiteral("rifiuta"), QStringLiteral("Risponde sempre con un errore."), QString(),
                    [](const FChiamataMcp& call) {
                        return Esito(QStringLiteral("sessione ") + QString::number(call.Intero(QStringLiteral("sessione"), 0)) +
                                     QStringLiteral(" non trovata"));
                    },
                    false);

    // Line feed, carriage return and line feed, or a lone carriage return end a line.
    QByteArray pending;
    // Kept outside the read loop because a carriage return and its line feed can arrive in
    // different blocks.
    bool afterCr = false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            // This feed belongs to the line end already handled. Without the skip an empty line
            // would reach Elabora and be answered with a parse error.
            if (c == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = c == '\r';
            if (c != '\n' && c != '\r') {
                pending.append(c);
                continue;
            }
            // Decoded only when the line is complete, so a UTF-8 character split between two reads
            // is whole again.
            const std::optional<QString> reply = server.Elabora(QString::fromUtf8(pending));
            pending.clear();
            // A notification has no reply and writes nothing; a failed write ends the program with
            // code 1.
            if (reply && !WriteAll(reply->toUtf8() + '\n'))
                return 1;
        }
    }
    // A last line without a line end is still answered when the input closes.
    if (!pending.isEmpty())
        if (const std::optional<QString> reply = server.Elabora(QString::fromUtf8(pending)))
            WriteAll(reply->toUtf8() + '\n');
    return 0;
}
