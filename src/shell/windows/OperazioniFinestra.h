#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace Nivara {

class SessioneTerminale;
struct Macro;

// What the main window does to its sessions: the one path that both its menus and the assistant's tools
// take. UI thread only.
class OperazioniFinestra {
public:
    virtual ~OperazioniFinestra() = default;

    // A new session in a new tab (selected); with a name it starts an attempt to connect to that saved
    // connection and returns at once (the attempt runs off the UI thread).
    virtual SessioneTerminale* NuovaSessione(const std::optional<QString>& connessione) = 0;
    // Ends the session and takes it away; the window always keeps a tab (except while closing).
    virtual void ChiudiSessione(SessioneTerminale* sessione) = 0;
    // Into a window of its own, or back into a tab.
    virtual void StaccaORiaggancia(SessioneTerminale* sessione) = 0;
    // An empty name gives back the automatic one.
    virtual void RinominaSessione(SessioneTerminale& sessione, const QString& nome) = 0;
    // Starts the macro in the session: none when it started, else the error text.
    virtual std::optional<QString> AvviaMacro(SessioneTerminale& sessione, const Macro& macro) = 0;
    // A bridge between two saved connections in a new session: the session, and the error when it did not open.
    virtual std::pair<SessioneTerminale*, std::optional<QString>> ApriPonte(const QString& a, const QString& b) = 0;
    // A warning for the person, shown once the window is on screen.
    virtual void Avvisa(const QString& testo) { (void)testo; }
};

} // namespace Nivara
