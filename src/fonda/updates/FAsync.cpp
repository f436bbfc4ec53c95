#include "fonda/updates/FAsync.h"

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

} // namespace FONDA
