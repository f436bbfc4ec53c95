#include "fonda/os/FSegnaliFatali.h"

#include <atomic>
#include <cerrno>
#include <ctime>

#include <signal.h>

namespace FONDA {

namespace {

std::atomic<FSegnaliFatali::Gestore> gestore{nullptr};

constexpr int kFatali[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* Nome(int segnale)
{
    switch (segnale) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

extern "C" void AlSegnaleFatale(int segnale)
{
    const int salvato = errno;
    if (const FSegnaliFatali::Gestore g = gestore.load())
        g(Nome(segnale));
    errno = salvato;
    // The handler was reset on entry: raising again ends the process the way the signal would have.
    ::raise(segnale);
}

} // namespace

void FSegnaliFatali::Installa(Gestore g)
{
    gestore.store(g);
    struct sigaction azione {};
    azione.sa_handler = AlSegnaleFatale;
    sigemptyset(&azione.sa_mask);
    azione.sa_flags = SA_RESETHAND;
    for (const int segnale : kFatali)
        ::sigaction(segnale, &azione, nullptr);
}

void FSegnaliFatali::AbortProprio()
{
    ::signal(SIGABRT, SIG_DFL);
}

std::int64_t FSegnaliFatali::AdessoMs()
{
    timespec adesso{};
    clock_gettime(CLOCK_REALTIME, &adesso);
    return static_cast<std::int64_t>(adesso.tv_sec) * 1000 + adesso.tv_nsec / 1000000;
}

void FSegnaliFatali::Pausa(int millisecondi)
{
    timespec pausa{millisecondi / 1000, static_cast<long>(millisecondi % 1000) * 1000000L};
    nanosleep(&pausa, nullptr);
}

} // namespace FONDA
