#pragma once

#include <QString>

namespace Nivara {

// What the received-line reader needs of the voice: whether received lines are to
// be spoken now, and a way to speak one without interrupting what is being said.
class IParlatore {
public:
    virtual ~IParlatore() = default;

    // True only while a voice client exists and "cantor.leggi_righe" is on.
    virtual bool LeggiRighe() const = 0;
    // Queues a line for speaking; called on the transport's reading thread, so it must not block.
    virtual void Parla(const QString& riga) = 0;
};

} // namespace Nivara
