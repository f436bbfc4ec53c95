#include "fonda/os/FThread.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace FONDA {

void FThread::Nome(const char* nome)
{
#if defined(__APPLE__)
    pthread_setname_np(nome);
#else
    pthread_setname_np(pthread_self(), nome);
#endif
}

bool FThread::Principale()
{
#if defined(__linux__)
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
#elif defined(__APPLE__)
    return pthread_main_np() != 0;
#else
    return false;
#endif
}

void FThread::SenzaSigpipe()
{
    sigset_t bloccati;
    sigemptyset(&bloccati);
    sigaddset(&bloccati, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &bloccati, nullptr);
}

} // namespace FONDA
