#pragma once

#include <QList>

#include <map>

namespace Nivara {

class FinestraTerminale;
class SessioneTerminale;

// The living sessions of the main window as the menus and the assistant see them: in creation order, each
// with its number, shown in a tab or in a window of its own, and the one the menu commands act on. It holds
// pointers only and never reaches into a session: the window that owns the sessions tells it what happens.
class RegistroSessioni {
public:
    // A new session, last in the order, in a tab.
    void Aggiungi(SessioneTerminale* sessione, int numero);
    // The session leaves (and is no longer the active one); false when it was not there.
    bool Togli(SessioneTerminale* sessione);
    bool Contiene(const SessioneTerminale* sessione) const;

    // numero <= 0: the active session, else the oldest one; numero > 0: the session of that number; none
    // when there is no such session.
    SessioneTerminale* Trova(int numero) const;

    // Every living session in creation order, attached or detached.
    const QList<SessioneTerminale*>& Tutte() const { return sessioni_; }
    bool Vuoto() const { return sessioni_.isEmpty(); }

    // The target of the menu commands; none after the active session left, until another is chosen.
    SessioneTerminale* Attiva() const { return attiva_; }
    // Only a session of the registry (or none) can be the active one; false for any other.
    bool ImpostaAttiva(SessioneTerminale* sessione);

    // The sessions in a window of their own, with that window.
    const std::map<SessioneTerminale*, FinestraTerminale*>& Staccate() const { return staccate_; }
    FinestraTerminale* Finestra(const SessioneTerminale* sessione) const;
    bool Staccata(const SessioneTerminale* sessione) const { return Finestra(sessione) != nullptr; }
    // The session now lives in that window (a session of the registry only).
    void Stacca(SessioneTerminale* sessione, FinestraTerminale* finestra);
    // Back in a tab: the window it had, or none when it had none.
    FinestraTerminale* Riaggancia(SessioneTerminale* sessione);

private:
    QList<SessioneTerminale*> sessioni_;
    std::map<const SessioneTerminale*, int> numeri_;
    std::map<SessioneTerminale*, FinestraTerminale*> staccate_;
    SessioneTerminale* attiva_ = nullptr;
};

} // namespace Nivara
