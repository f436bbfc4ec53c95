#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

class QLabel;

namespace Nivara {

// The window that tells the assistant's clients how to start this program's bridge (the executable with
// --mcp) and writes that entry into their configuration files on request.
class FinestraClaude : public QWidget {
    Q_OBJECT
public:
    // A window of its own (the parent only owns it). schedaDesktop: whether the Claude Desktop card is shown;
    // that client and its file place exist on macOS only.
    explicit FinestraClaude(QWidget* parent = nullptr, bool schedaDesktop = SchedaDesktop());

    // Runs AggiungiServer and shows its outcome in the status line and in the log.
    void Aggiungi(const QString& file, bool forCode);

    // Writes the "nivara" entry into "mcpServers" of the client's file and returns the outcome ("aggiunta" /
    // "aggiornata" + " la voce nivara in " + file, and the copy's name); throws std::runtime_error with the
    // reason on failure, leaving the file as it was.
    static QString AggiungiServer(const QString& file, bool forCode);
    static QString AggiungiServer(const QString& file, bool forCode, const QString& eseguibile,
                                  const QDateTime& quando);

    // ".claude.json" in the home folder; Claude Desktop's file in the macOS place.
    static QString FileClaudeCode();
    static QString FileClaudeDesktop();
    // The full path of the running program, "nivara" when it is unknown.
    static QString Eseguibile();
    static bool SchedaDesktop();

    // The command line for Claude Code and the one-line snippet for editing a file by hand.
    static QString RigaComando(const QString& eseguibile);
    static QString Frammento(const QString& eseguibile);

    QLabel* Stato() const { return stato_; }

private:
    void CopiaComando();

    QLabel* stato_ = nullptr;
};

} // namespace Nivara
