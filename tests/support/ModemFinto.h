#pragma once

// A stand-in for a serial device's modem lines and BREAK: a pseudo-terminal has neither, so the tests of line
// control put this in the device's place (FSerialPort::SostituisciModem) and look at what was asked of it.

#include "fonda/os/FLineaSeriale.h"
#include "fonda/serial/FSerialPort.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace Nivara::Test {

class ModemFinto : public FONDA::FComandiModem {
public:
    // Every request in order: "+DTR", "-RTS", "+DTR+RTS", "BREAK on", "BREAK off".
    QStringList Chiesti() const
    {
        std::lock_guard guardia(blocco_);
        return chiesti_;
    }
    // The lines as the far end drives them (CTS, DSR, DCD, RI) and as set (DTR, RTS).
    void Metti(unsigned linee)
    {
        std::lock_guard guardia(blocco_);
        linee_ = linee;
    }
    unsigned Stato() const
    {
        std::lock_guard guardia(blocco_);
        return linee_;
    }
    bool InBreak() const
    {
        std::lock_guard guardia(blocco_);
        return breakAcceso_;
    }

    int Linee() override
    {
        std::lock_guard guardia(blocco_);
        return static_cast<int>(linee_);
    }
    bool Imposta(unsigned linee, bool alto) override
    {
        std::lock_guard guardia(blocco_);
        QString voce;
        if (linee & Dtr)
            voce += alto ? QStringLiteral("+DTR") : QStringLiteral("-DTR");
        if (linee & Rts)
            voce += alto ? QStringLiteral("+RTS") : QStringLiteral("-RTS");
        chiesti_.append(voce);
        linee_ = alto ? (linee_ | linee) : (linee_ & ~linee);
        return true;
    }
    bool Break(bool acceso) override
    {
        std::lock_guard guardia(blocco_);
        chiesti_.append(acceso ? QStringLiteral("BREAK on") : QStringLiteral("BREAK off"));
        breakAcceso_ = acceso;
        return true;
    }

private:
    mutable std::mutex blocco_;
    QStringList chiesti_;
    unsigned linee_ = 0;
    bool breakAcceso_ = false;
};

// While it lives, every serial opening gets the same stand-in.
class ConModemFinto {
public:
    ConModemFinto() : modem(std::make_shared<ModemFinto>())
    {
        FONDA::FSerialPort::SostituisciModem([m = modem] { return m; });
    }
    ~ConModemFinto() { FONDA::FSerialPort::SostituisciModem({}); }
    ConModemFinto(const ConModemFinto&) = delete;
    ConModemFinto& operator=(const ConModemFinto&) = delete;

    const std::shared_ptr<ModemFinto> modem;
};

} // namespace Nivara::Test
