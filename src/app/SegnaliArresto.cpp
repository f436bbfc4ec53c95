/*
 * Carries stop signals from the handler to the event loop through a pipe shared by the whole
 * process. Prepara opens it and installs the handler, Leggi drains it, and the destructor undoes
 * both.
 */
#include "app/SegnaliArresto.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Nivara {

namespace {
int g_pipe[2] = {-1, -1};
constexpr int kSegnali[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void AlSegnale(int segnale)
{
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(segnale);
    (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

void SegnaliArresto::Prepara()
{
    // A second call does nothing while the pipe is open. O_NONBLOCK keeps the handler from hanging
    // on a full pipe and lets the loop in Leggi end once it is empty.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = AlSegnale;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSegnali)
        ::sigaction(s, &sa, nullptr);
}

SegnaliArresto::SegnaliArresto(std::function<void(int)> arresto, QObject* parent)
    : QObject(parent), arresto_(std::move(arresto))
{
    Prepara();
    if (g_pipe[0] < 0)
        return;
    // A byte already waiting in the pipe makes the notifier fire as soon as the loop runs.
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SegnaliArresto::Leggi);
}

SegnaliArresto::~SegnaliArresto()
{
    // Default handling returns before the pipe is closed; from here on a signal ends the process.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : kSegnali)
        ::sigaction(s, &sa, nullptr);
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SegnaliArresto::Leggi()
{
    unsigned char byte = 0;
    int ultimo = 0;
    // Signals that piled up become one call with the last number: SIGINT then SIGTERM gives 15.
    while (::read(g_pipe[0], &byte, 1) == 1)
        ultimo = byte;
    if (ultimo != 0 && arresto_)
        arresto_(ultimo);
}

} // namespace Nivara
