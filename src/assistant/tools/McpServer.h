#pragma once

#include "assistant/tools/IFinestraMcp.h"
#include "assistant/tools/RispostaAttesa.h"
#include "fonda/mcp/FChiamataMcp.h"
#include "fonda/mcp/FRisultatoMcp.h"
#include "fonda/mcp/FServerMcp.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QObject;

namespace Nivara {

class ServerPipeMcp;

// The program's MCP tool set: the tools through which the assistant lists, opens and drives the terminals the
// user sees. The thread that constructs it is the UI thread: tools run their work there and wait for it,
// except the two that read output and screen, which only look the session up there and then read on the
// calling pipe thread, so that a long wait never freezes the window.
//
// Construct, use and destroy on the UI thread. Destroying it releases every tool still waiting for the UI
// thread (their calls fail) and every read still waiting for output (UscitaMcp::ChiudiTutte) before it
// stops the pipe.
class McpServer {
public:
    using Azione = std::function<QString(ISessioneMcp&)>;

    explicit McpServer(IFinestraMcp& finestra);
    ~McpServer();
    McpServer(const McpServer&) = delete;
    McpServer& operator=(const McpServer&) = delete;

    FONDA::FServerMcp& Server() { return *server_; }
    IFinestraMcp& Finestra() { return finestra_; }

    // The schema of a tool that acts on one session: "sessione" first, then the given properties.
    static QString Schema(const QStringList& proprieta, const QStringList& richieste);
    // An object schema of exactly these properties.
    static QString Oggetto(const QStringList& proprieta, const QStringList& richieste);
    // One property: "nome":{"type":...,"enum"|"description":...,"default":...}; standard is raw JSON.
    static QString Proprieta(const QString& nome, const QString& tipo, const QString& descrizione = {},
                             const QString& standard = {}, const QStringList& valori = {});

    // A text beginning with "ok" (no text counts as "ok") is a success; any other an error result.
    static FONDA::FRisultatoMcp Esito(const QString& testo);

    // Finds the session on the UI thread and runs the action there.
    FONDA::FRisultatoMcp SuSessione(const FONDA::FChiamataMcp& chiamata, const Azione& azione);
    // Finds the session on the UI thread, runs the action on the calling thread; its text is never an error.
    FONDA::FRisultatoMcp FuoriSessione(const FONDA::FChiamataMcp& chiamata, const Azione& azione);

    // Runs the function on the UI thread and waits for it; a failure inside is raised again here. Fails at
    // once when the tool set is going away, and without running when assistant access was switched off
    // after the call was queued.
    template <typename F>
    auto Ui(F&& funzione) -> decltype(funzione())
    {
        using R = decltype(funzione());
        if constexpr (std::is_void_v<R>) {
            SulFiloUi(std::function<void()>(std::forward<F>(funzione)));
        } else {
            std::optional<R> risultato;
            SulFiloUi([&] { risultato.emplace(funzione()); });
            return std::move(*risultato);
        }
    }

    // Off the UI thread: waits for an answer that the UI thread gives later (RispostaAttesa). Fails when the
    // tool set is going away, so that its destruction never waits for it, when the client cancels the call,
    // and after AttesaMassima (the attempt goes on; the answer says so).
    QString Attendi(RispostaAttesa& risposta);

    // No tool waits longer than this: below the 60 s after which the assistant's clients give up on a call,
    // so that a long wait ends with an answer rather than a failure in the client.
    static constexpr int AttesaMassimaMs = 55000;
    int AttesaMassima() const { return attesaMassima_.load(std::memory_order_relaxed); }
    // A shorter limit, for tests.
    void ImpostaAttesaMassima(int ms) { attesaMassima_.store(ms, std::memory_order_relaxed); }

    // The pipe (see ServerPipeMcp): start and stop listening. Ferma also drops the tool work still queued.
    void Avvia();
    void Ferma();
    bool Attivo() const;
    // Calls from other threads waiting for the UI thread now.
    int InAttesa() const { return inAttesa_.load(); }

    static const QString Istruzioni;

private:
    struct Porta;

    void Strumenti();
    void SulFiloUi(std::function<void()> lavoro);
    static FONDA::FRisultatoMcp Testo(const QString& testo);
    static QString NonTrovata(int n);
    // Tools whose work is longer than a table entry (McpServerStrumenti.cpp).
    FONDA::FRisultatoMcp Esegui(const FONDA::FChiamataMcp& chiamata);
    FONDA::FRisultatoMcp ConnettiSenzaSalvare(const FONDA::FChiamataMcp& chiamata);
    // A connect on the session of the call: subito on the UI thread, else avvia there and its end awaited here.
    FONDA::FRisultatoMcp Connetti(const FONDA::FChiamataMcp& chiamata, const Azione& subito,
                                  const std::function<std::shared_ptr<RispostaAttesa>(ISessioneMcp&)>& avvia);
    static qsizetype MassimoCaratteri(const FONDA::FChiamataMcp& chiamata);
    static void SegnaInvio(ISessioneMcp& sessione, std::uint64_t cliente);

    IFinestraMcp& finestra_;
    std::unique_ptr<FONDA::FServerMcp> server_;
    std::unique_ptr<ServerPipeMcp> pipe_;
    std::unique_ptr<QObject> contesto_; // lives on the UI thread; work is posted to it
    std::shared_ptr<Porta> porta_;
    std::atomic<std::uint64_t> giro_{0};
    std::atomic<int> inAttesa_{0};
    std::atomic<int> attesaMassima_{AttesaMassimaMs};
};

} // namespace Nivara
