// libFuzzer target for the assistant side's JSON reader: any text, whole or as a range, must come back as a
// tree or as nothing, never crash, recurse past the nesting limit or loop. Every node of a tree is visited
// (without recursion) and read.
#include "fonda/json/FJsonTool.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using FONDA::FJsonTool;

namespace {

void Visita(const FJsonTool::JnodePtr& radice)
{
    std::vector<FJsonTool::Jnode*> daVedere{radice.get()};
    std::size_t visti = 0;
    while (!daVedere.empty()) {
        FJsonTool::Jnode* nodo = daVedere.back();
        daVedere.pop_back();
        if (++visti > 10'000'000) {
            std::fprintf(stderr, "albero JSON senza fine\n");
            std::abort();
        }
        (void)nodo->getValueString();
        for (FJsonTool::Jnode* membro = nodo->child.get(); membro; membro = membro->prev.get())
            daVedere.push_back(membro);
        if (nodo->array)
            for (const FJsonTool::JnodePtr& elemento : *nodo->array)
                daVedere.push_back(elemento.get());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n)
{
    const QString testo = QString::fromUtf8(reinterpret_cast<const char*>(dati), static_cast<qsizetype>(n));
    (void)FJsonTool::is_formattato(testo);
    if (FJsonTool::JnodePtr radice = FJsonTool().Parse(testo))
        Visita(radice);
    // A range inside the text, as the batch reader takes its elements.
    if (testo.size() > 2) {
        int inizio = static_cast<int>(dati[0] % testo.size());
        int fine = static_cast<int>(testo.size());
        FJsonTool::end_block(testo, inizio, fine);
        FJsonTool::end_array(testo, inizio, fine);
        FJsonTool::next_array_element(testo, inizio, fine);
        if (inizio <= fine)
            if (FJsonTool::JnodePtr pezzo = FJsonTool().ParseRange(testo, inizio, fine))
                Visita(pezzo);
    }
    return 0;
}
