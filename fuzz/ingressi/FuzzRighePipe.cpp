// libFuzzer target for the pipe's line reader: the same stream cut into pieces anywhere gives the same lines
// and the same normalised stream as in one piece; no line holds a line end or goes past the limit.
#include "assistant/pipe/RighePipe.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using Nivara::RighePipe;

namespace {

[[noreturn]] void Errore(const char* cosa)
{
    std::fprintf(stderr, "righe della pipe: %s\n", cosa);
    std::abort();
}

struct Esito {
    std::vector<RighePipe::Riga> righe;
    QByteArray normale;
};

Esito Leggi(const char* dati, std::size_t n, std::size_t pezzo, qsizetype limite)
{
    Esito esito;
    RighePipe righe(limite);
    RighePipe normale;
    for (std::size_t i = 0; i < n; i += pezzo) {
        const auto lunghezza = static_cast<qsizetype>(std::min(pezzo, n - i));
        righe.Aggiungi(dati + i, lunghezza, esito.righe);
        esito.normale += normale.Normalizza(dati + i, lunghezza);
    }
    if (auto ultima = righe.Fine())
        esito.righe.push_back(*ultima);
    esito.normale += normale.FineNormalizza();
    return esito;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n)
{
    if (n < 2)
        return 0;
    const std::size_t pezzo = 1 + dati[0] % 17;
    const qsizetype limite = 1 + dati[1] % 64;
    const char* flusso = reinterpret_cast<const char*>(dati + 2);
    const std::size_t quanti = n - 2;

    const Esito intero = Leggi(flusso, quanti, quanti == 0 ? 1 : quanti, limite);
    const Esito aPezzi = Leggi(flusso, quanti, pezzo, limite);
    if (intero.normale != aPezzi.normale)
        Errore("il flusso normalizzato cambia con i pezzi");
    if (intero.righe.size() != aPezzi.righe.size())
        Errore("il numero di righe cambia con i pezzi");
    for (std::size_t i = 0; i < intero.righe.size(); ++i) {
        const RighePipe::Riga& a = intero.righe[i];
        const RighePipe::Riga& b = aPezzi.righe[i];
        if (a.testo != b.testo || a.troppoLunga != b.troppoLunga)
            Errore("una riga cambia con i pezzi");
        if (a.testo.contains('\n') || a.testo.contains('\r'))
            Errore("un a capo dentro una riga");
        if (a.testo.size() > limite)
            Errore("una riga oltre il limite");
    }
    if (intero.normale.contains('\r'))
        Errore("un CR nel flusso normalizzato");
    return 0;
}
