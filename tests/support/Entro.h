#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <functional>

namespace Nivara::Test {

// Waits, with the UI thread's events flowing, until the condition holds or the patience runs out.
inline bool Entro(const std::function<bool()>& condizione, int ms = 10000)
{
    QElapsedTimer orologio;
    orologio.start();
    while (!condizione()) {
        if (orologio.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace Nivara::Test
