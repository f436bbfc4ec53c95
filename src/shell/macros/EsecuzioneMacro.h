#pragma once

#include "shell/macros/Macro.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QTimer;

namespace Nivara {

class ITrasporto;
class SessioneTerminale;

// One run of a macro in one session: the lines go out one at a time through the session's keyboard
// path, spaced by the pause. The run ends by itself after the last line, when a newer macro starts in
// the same session, or as soon as the session's connection is no longer the one it started on (closed,
// lost or replaced): the rest of the lines never reach another device. Lives on the UI thread as a
// child of the session, so it goes with the session too.
class EsecuzioneMacro : public QObject {
    Q_OBJECT
public:
    // Starts the macro in the session and returns none at once, or returns why it cannot start:
    // "sessione n non connessa", "un ponte non si scrive: si ascolta", "la macro «nome» e' vuota".
    static std::optional<QString> Avvia(SessioneTerminale& sessione, const Macro& macro);

    // The bytes that one line sends: the escape notation applied, then CR when Enter follows.
    static QByteArray Riga(const QString& riga, bool invio);

    int Numero() const { return numero_; }
    // The lines sent so far.
    int Mandate() const { return prossima_; }

signals:
    // The run is over, whether every line went out or not; the object is deleted afterwards.
    void Finita(int mandate);

private:
    EsecuzioneMacro(SessioneTerminale& sessione, const Macro& macro, int numero);
    void Passo();
    // False once the session, its connection or the run number is no longer this run's.
    bool Valida() const;
    void Fine();

    QPointer<SessioneTerminale> sessione_;
    const Macro macro_;
    const int numero_;
    ITrasporto* const trasporto_;
    bool interrotta_ = false;
    bool finita_ = false;
    int prossima_ = 0;
    QTimer* timer_ = nullptr;
};

} // namespace Nivara
