#pragma once

// A socat serial pair behind a narrow face, so that a test file can use it next to the loopback TCP
// peer (the two helper headers cannot share one file).

#include <QByteArray>
#include <QString>

#include <memory>

namespace Nivara::Test {

class CoppiaSocat;

class CoppiaSeriale {
public:
    CoppiaSeriale();
    ~CoppiaSeriale();
    QString Problema() const;
    // The end the program opens.
    QString A() const;
    // The far end, driven by the test.
    bool Scrivi(const QByteArray& dati);
    QByteArray Leggi(qsizetype quanti, int millisecondi = 10000);
    void Stacca();

private:
    std::unique_ptr<CoppiaSocat> coppia_;
};

} // namespace Nivara::Test
