#pragma once

#include "fonda/events/FPromessa.h"
#include "transport/lines/IParlatore.h"

#include <QString>

#include <optional>

namespace Nivara {

// What a terminal session needs of the voice: spoken notices, reading aloud, dictation held on a
// key, and (as an IParlatore) the speaking of received lines. An object exists only while a
// voice client does; without one the session behaves as if there were no voice at all.
class IVoceSessione : public IParlatore {
public:
    // Spoken notices when a connection opens or is lost are wanted.
    virtual bool Avvisi() const = 0;
    // Speaks a text; subito interrupts what is being said instead of queueing. Never blocks.
    virtual void Parla(const QString& testo, bool subito) = 0;
    // Stops what is being said. Never blocks.
    virtual void Zitto() = 0;
    // Starts listening; false when it cannot (already listening, no client).
    virtual bool InizioDettatura() = 0;
    // Ends listening; completes on the UI thread with the recognised text, or none.
    virtual FONDA::FPromessa<std::optional<QString>> FineDettatura() = 0;
    // Dictated text is followed by a carriage return.
    virtual bool InvioDettatura() const = 0;

    // IParlatore: a received line is queued.
    void Parla(const QString& riga) override { Parla(riga, false); }
};

} // namespace Nivara
