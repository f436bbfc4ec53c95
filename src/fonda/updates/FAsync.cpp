#include "fonda/updates/FAsync.h"

#include <openssl/crypto.h>

namespace FONDA {

QThreadPool& FAsync::Pool()
{
    // A few threads are plenty: a check, a download and perhaps a second check waiting on a slow site.
    static QThreadPool pool;
    static const bool configurato = [] {
        pool.setMaxThreadCount(8);
        return true;
    }();
    (void)configurato;
    return pool;
}

void FAsync::Lancia(std::function<void()> lavoro)
{
    Pool().start([lavoro = std::move(lavoro)] {
        lavoro();
        // The work uses OpenSSL (hashes, signatures, libcurl's TLS). What OpenSSL keeps for this thread is let
        // go after each piece of work, not when the thread ends: at exit the pool's threads may still be ending
        // while OpenSSL cleans up, and the state of a thread that ends after that is lost.
        OPENSSL_thread_stop();
    });
}

} // namespace FONDA
