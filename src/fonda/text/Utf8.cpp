#include "fonda/text/Utf8.h"

#include <algorithm>

namespace FONDA::RENDER {

qsizetype Utf8Interi(const char* dati, qsizetype n)
{
    for (qsizetype k = 1; k <= std::min<qsizetype>(3, n); ++k) {
        if (Utf8Seguito(dati[n - k]))
            continue; // its lead is further back
        const auto b = static_cast<unsigned char>(dati[n - k]);
        const int lunghezza = b >= 0xF0 && b <= 0xF7 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC0 && b <= 0xDF ? 2 : 1;
        return lunghezza > k ? n - k : n;
    }
    return n;
}

} // namespace FONDA::RENDER
