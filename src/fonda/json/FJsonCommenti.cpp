#include "fonda/json/FJsonCommenti.h"

#include <cstddef>

namespace FONDA {

namespace {

bool Spazio(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// From i on: past blanks and comments, to the next character that counts (or the end).
std::size_t Prossimo(const std::string& testo, std::size_t i)
{
    while (i < testo.size()) {
        if (Spazio(testo[i])) {
            ++i;
        } else if (testo.compare(i, 2, "//") == 0) {
            while (i < testo.size() && testo[i] != '\n')
                ++i;
        } else if (testo.compare(i, 2, "/*") == 0) {
            const std::size_t fine = testo.find("*/", i + 2);
            if (fine == std::string::npos)
                return i; // unterminated: left for the parser to report
            i = fine + 2;
        } else {
            break;
        }
    }
    return i;
}

} // namespace

std::string FJsonCommenti::Cancella(const std::string& testo)
{
    std::string uscita = testo;
    const auto bianco = [&](std::size_t da, std::size_t a) {
        for (std::size_t k = da; k < a; ++k)
            if (uscita[k] != '\n' && uscita[k] != '\r')
                uscita[k] = ' ';
    };
    bool stringa = false;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        const char c = testo[i];
        if (stringa) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                stringa = false;
        } else if (c == '"') {
            stringa = true;
        } else if (testo.compare(i, 2, "//") == 0) {
            std::size_t fine = testo.find('\n', i);
            if (fine == std::string::npos)
                fine = testo.size();
            bianco(i, fine);
            i = fine - 1;
        } else if (testo.compare(i, 2, "/*") == 0) {
            const std::size_t fine = testo.find("*/", i + 2);
            if (fine == std::string::npos)
                break;
            bianco(i, fine + 2);
            i = fine + 1;
        } else if (c == ',') {
            const std::size_t dopo = Prossimo(testo, i + 1);
            if (dopo < testo.size() && (testo[dopo] == '}' || testo[dopo] == ']'))
                uscita[i] = ' ';
        }
    }
    return uscita;
}

} // namespace FONDA
