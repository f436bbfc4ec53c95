#pragma once

// Two linked pseudo-terminals made by socat stand in for a serial device: the code under test opens A as
// the device, the test drives B. Killing socat is the unplugged adapter. The face is Qt only, so that a
// test can use it next to the loopback TCP peer.

#include <QByteArray>
#include <QString>

#include <memory>

namespace Nivara::Test {

class CoppiaSocat {
public:
    CoppiaSocat();
    ~CoppiaSocat();
    CoppiaSocat(const CoppiaSocat&) = delete;
    CoppiaSocat& operator=(const CoppiaSocat&) = delete;

    // Empty when the pair is ready; otherwise why not (for GTEST_SKIP).
    QString Problema() const;

    // The end the program opens.
    const QString& A() const;
    // The far end, driven by the test.
    const QString& B() const;
    // The descriptors the process should hold with nothing else open: those before the pair, and B.
    int DescrittoriPropri() const;

    // All of the bytes into B (towards the device side).
    bool Scrivi(const QByteArray& dati);
    // Reads from B until quanti bytes have come or nothing more comes for the time given.
    QByteArray Leggi(qsizetype quanti, int millisecondi = 10000);

    // The adapter is pulled out.
    void Stacca();

private:
    struct Stato;
    std::unique_ptr<Stato> s_;
};

} // namespace Nivara::Test
