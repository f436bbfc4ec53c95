#include "assistant/pipe/RighePipe.h"

namespace Nivara {

namespace {
const char Marca[] = "\xEF\xBB\xBF";
constexpr qsizetype LunghezzaMarca = 3;
} // namespace

void RighePipe::Byte(char c, QByteArray& uscita)
{
    // The CR has already produced its LF, so an LF right after it is swallowed, even when it opens
    // the next chunk: "a\r\nb" gives "a\nb", but "\r\r" gives two.
    if (dopoCr_) {
        dopoCr_ = false;
        if (c == '\n')
            return;
    }
    if (c == '\r' || c == '\n') {
        dopoCr_ = c == '\r';
        rigaAperta_ = false;
        uscita += '\n';
        return;
    }
    rigaAperta_ = true;
    uscita += c;
}

QByteArray RighePipe::Normalizza(const char* dati, qsizetype n)
{
    QByteArray uscita;
    uscita.reserve(n + 1);
    qsizetype i = 0;
    while (!dopoInizio_ && i < n) {
        inizio_ += dati[i++];
        const qsizetype k = inizio_.size();
        // Compares only the k bytes held so far, so a mark split over several chunks is still
        // recognised.
        if (inizio_ != QByteArray(Marca, k)) {
            // Not the mark after all: what was held back is ordinary text.
            dopoInizio_ = true;
            for (const char c : std::as_const(inizio_))
                Byte(c, uscita);
        } else if (k == LunghezzaMarca) {
            dopoInizio_ = true;
        }
    }
    for (; i < n; ++i)
        Byte(dati[i], uscita);
    return uscita;
}

QByteArray RighePipe::FineNormalizza()
{
    QByteArray uscita;
    if (!dopoInizio_) {
        dopoInizio_ = true;
        for (const char c : std::as_const(inizio_))
            Byte(c, uscita);
    }
    // Adds the LF that an unfinished last line lacks; after a final line end nothing is added, so
    // no empty line appears.
    if (rigaAperta_) {
        rigaAperta_ = false;
        uscita += '\n';
    }
    return uscita;
}

void RighePipe::Aggiungi(const char* dati, qsizetype n, std::vector<Riga>& righe)
{
    Taglia(Normalizza(dati, n), righe);
}

void RighePipe::Taglia(const QByteArray& testo, std::vector<Riga>& righe)
{
    qsizetype da = 0;
    while (da <= testo.size()) {
        const qsizetype fine = testo.indexOf('\n', da);
        const qsizetype a = fine < 0 ? testo.size() : fine;
        if (!troppoLunga_) {
            // The limit counts bytes without the LF, and a line of exactly limite_ is kept.
            if (riga_.size() + (a - da) > limite_) {
                // Past the limit: nothing more of this line is kept, only the fact.
                troppoLunga_ = true;
                riga_.clear();
                riga_.squeeze();
            } else {
                riga_.append(testo.constData() + da, a - da);
            }
        }
        if (fine < 0)
            break;
        righe.push_back({std::move(riga_), troppoLunga_});
        riga_ = QByteArray();
        troppoLunga_ = false;
        da = fine + 1;
    }
}

std::optional<RighePipe::Riga> RighePipe::Fine()
{
    std::vector<Riga> righe;
    Taglia(FineNormalizza(), righe);
    if (righe.empty())
        return std::nullopt;
    // At most one line can be here: the held-back bytes contain no line end.
    return std::move(righe.front());
}

bool RighePipe::Letti(const char* dati, qsizetype letti, std::vector<Riga>& righe)
{
    if (letti > 0) {
        Aggiungi(dati, letti, righe);
        return true;
    }
    if (std::optional<Riga> ultima = Fine())
        righe.push_back(std::move(*ultima));
    return false;
}

} // namespace Nivara
