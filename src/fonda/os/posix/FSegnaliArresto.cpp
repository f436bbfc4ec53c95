#include "fonda/os/FSegnaliArresto.h"

#include "fonda/os/FDescrittore.h"
#include "fonda/os/posix/FPosix.h"

#include <QSocketNotifier>

#include <cerrno>

#include <signal.h>
#include <unistd.h>

namespace FONDA {

namespace {

// Written by the signal handler, so plain descriptors of the process.
int g_pipe[2] = {-1, -1};
constexpr int kSegnali[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void AlSegnale(int segnale)
{
    const int salvato = errno;
    const unsigned char byte = static_cast<unsigned char>(segnale);
    (void)!::write(g_pipe[1], &byte, 1);
    errno = salvato;
}

} // namespace

struct FSegnaliArresto::Dati {
    std::function<void(int)> arresto;
    std::unique_ptr<QSocketNotifier> notifier;
};

void FSegnaliArresto::Prepara()
{
    if (g_pipe[0] >= 0 || !Posix::ApriPipe(g_pipe))
        return;
    struct sigaction sa {};
    sa.sa_handler = AlSegnale;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSegnali)
        ::sigaction(s, &sa, nullptr);
}

FSegnaliArresto::FSegnaliArresto(std::function<void(int)> arresto) : d_(std::make_unique<Dati>())
{
    d_->arresto = std::move(arresto);
    Prepara();
    if (g_pipe[0] < 0)
        return;
    // A byte already waiting in the pipe makes the notifier fire as soon as the loop runs.
    d_->notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(d_->notifier.get(), &QSocketNotifier::activated, d_->notifier.get(), [d = d_.get()] {
        unsigned char byte = 0;
        int ultimo = 0;
        while (::read(g_pipe[0], &byte, 1) == 1)
            ultimo = byte;
        if (ultimo != 0 && d->arresto)
            d->arresto(ultimo);
    });
}

FSegnaliArresto::~FSegnaliArresto()
{
    d_->notifier.reset();
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : kSegnali)
        ::sigaction(s, &sa, nullptr);
    for (int& fd : g_pipe) {
        FDescrittore(fd).Chiudi();
        fd = -1;
    }
}

} // namespace FONDA
