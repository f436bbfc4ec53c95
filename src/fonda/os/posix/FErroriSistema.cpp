#include "fonda/os/FErroriSistema.h"

#include <cerrno>
#include <cstring>

namespace FONDA {

QString FErroriSistema::Testo(int numero)
{
    switch (numero) {
    case ENOENT: return QStringLiteral("file o cartella inesistente");
    case EACCES: return QStringLiteral("permesso negato");
    case EPERM: return QStringLiteral("operazione non permessa");
    case ECONNREFUSED: return QStringLiteral("connessione rifiutata");
    case ETIMEDOUT: return QStringLiteral("tempo scaduto");
    case EHOSTUNREACH: return QStringLiteral("host non raggiungibile");
    case ENETUNREACH: return QStringLiteral("rete non raggiungibile");
    case EHOSTDOWN: return QStringLiteral("host spento");
    case ENETDOWN: return QStringLiteral("rete non attiva");
    case ECONNRESET: return QStringLiteral("connessione chiusa dall'altra parte");
    case ECONNABORTED: return QStringLiteral("connessione interrotta");
    case ENOTCONN: return QStringLiteral("non connesso");
    case EPIPE: return QStringLiteral("l'altra parte ha chiuso il canale");
    case EADDRINUSE: return QStringLiteral("indirizzo gia' in uso");
    case EADDRNOTAVAIL: return QStringLiteral("indirizzo non disponibile");
    case EBUSY: return QStringLiteral("dispositivo o risorsa occupati");
    case EIO: return QStringLiteral("errore di ingresso/uscita");
    case ENXIO: return QStringLiteral("dispositivo o indirizzo inesistente");
    case ENODEV: return QStringLiteral("dispositivo inesistente");
    case ENOTTY: return QStringLiteral("non e' un terminale");
    case ENOSPC: return QStringLiteral("spazio esaurito sul dispositivo");
    case EDQUOT: return QStringLiteral("quota del disco superata");
    case EROFS: return QStringLiteral("file system in sola lettura");
    case EEXIST: return QStringLiteral("esiste gia'");
    case ENOTDIR: return QStringLiteral("non e' una cartella");
    case EISDIR: return QStringLiteral("e' una cartella");
    case ENOTEMPTY: return QStringLiteral("cartella non vuota");
    case ELOOP: return QStringLiteral("troppi collegamenti simbolici");
    case ENAMETOOLONG: return QStringLiteral("nome troppo lungo");
    case EXDEV: return QStringLiteral("collegamento tra file system diversi");
    case EMFILE: return QStringLiteral("troppi file aperti");
    case ENFILE: return QStringLiteral("troppi file aperti nel sistema");
    case ENOMEM: return QStringLiteral("memoria esaurita");
    case EAGAIN: return QStringLiteral("risorsa momentaneamente non disponibile");
    case EINTR: return QStringLiteral("chiamata interrotta");
    case EINVAL: return QStringLiteral("argomento non valido");
    case EBADF: return QStringLiteral("descrittore di file non valido");
    case ETXTBSY: return QStringLiteral("file in uso");
    case EFBIG: return QStringLiteral("file troppo grande");
    default: return QString::fromLocal8Bit(std::strerror(numero));
    }
}

} // namespace FONDA
