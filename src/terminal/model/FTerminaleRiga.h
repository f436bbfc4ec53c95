#pragma once

#include "terminal/model/FTerminaleCella.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace FONDA::RENDER {

// One row of cells, shared by reference: a row that scrolls into the scrollback is the same
// object. Cells past the last one written are kept implicitly, all equal to one blank cell
// (the "tail"), so a fresh or erased row costs nothing until it is written. Grapheme
// clusters of more than one code point live in the row's side store. A row that left the
// screen is kept compact (Comprimi) and reads the same through the same accessors.
class FTerminaleRiga {
public:
    // Longest cluster a cell keeps, in code points; further marks and joined characters are dropped.
    static constexpr int MassimoGrappolo = 32;

    explicit FTerminaleRiga(int colonne, const FTerminaleStile& stile = {});

    // Number of cells (the column count when the row was made or last resized).
    int Lunghezza() const { return colonne_; }
    FTerminaleCella Cella(int i) const { return i < scritte_ ? celle_.get()[i] : Oltre(i); }
    // "" for a blank cell or a right half, otherwise the cell's grapheme.
    QString Carattere(int i) const;
    int Larghezza(int i) const { return Cella(i).Larghezza(); }
    FTerminaleStile Stile(int i) const { return Cella(i).Stile(); }

    // Cells primo (0 when negative) up to fine, exclusive, become blank with the style.
    FTerminaleRiga& Vuota(int primo, int fine, const FTerminaleStile& stile);
    // The row's text: each cell not a right half, a space for an empty one; trailing spaces removed.
    QString Testo() const;

    bool Continua = false;
    // When the row's first text arrived, in ms since the epoch; 0 while it has none. Kept beside the
    // cells, not in them, and cleared with the row (Reimposta).
    std::int64_t Ora = 0;
    void Data(std::int64_t ora)
    {
        if (Ora == 0)
            Ora = ora;
    }

    // --- Used by the model ---
    // Makes the row a fresh blank row of the given width (a recycled row).
    void Reimposta(int colonne, const FTerminaleStile& stile);
    // Cells [0, fine) stored explicitly; returns them for writing. fine <= Lunghezza().
    FTerminaleCella* Celle(int fine);
    // As Celle(fine), but cells [primo, fine) are left for the caller, who overwrites them all.
    FTerminaleCella* PerScrivere(int primo, int fine)
    {
        if (fine <= scritte_)
            return celle_.get();
        if (primo <= scritte_ && fine <= capienza_ && fine <= colonne_) {
            scritte_ = fine; // writing on at the end of the stored cells
            return celle_.get();
        }
        return Estendi(primo, fine);
    }
    // For a run written from primo on: room for the whole row, cells [0, primo) stored. The
    // caller writes cells from primo on and then stores them with Scritto.
    FTerminaleCella* PerScrivereDa(int primo);
    // Cells [0, fine) are stored (after PerScrivereDa, once they are written).
    void Scritto(int fine) { scritte_ = std::max(scritte_, std::min(fine, colonne_)); }
    void Imposta(int i, const FTerminaleCella& cella) { Celle(i + 1)[i] = cella; }
    // The cell becomes blank keeping its own style.
    void Sbianca(int i);
    // Adds a code point to the grapheme of cell i; false (and nothing changes) at the cap.
    bool Aggiungi(int i, char32_t cp);
    // Width change in place (no reflow): new cells are blank with the default style.
    void Allarga(int colonne);
    // Cells stored explicitly (the others equal the tail); 0 for a compact row.
    int Scritte() const { return scritte_; }
    // For a row that left the screen: the cells before the tail are kept in a compact form, one
    // byte each when every one is a code point below 256 of width 1, else four (text, width and
    // cluster flag), with the styles as runs; as plain cells when those cost less (left as they
    // are when they also fill most of their storage), the clusters after them in the same block.
    // The cell storage and the cluster store go to erede when given (a blank row without storage
    // of its own) or are freed.
    // Every reader reads the same cells; the first write puts the row back in cells.
    void Comprimi(FTerminaleRiga* erede = nullptr);
    bool Compatta() const { return compatte_ > 0; }
    // The bytes of a compact row kept as one byte per cell (the code point, 0 for a blank cell), n set to
    // the cells they cover (the others equal the tail); nullptr for any other row. For readers that scan
    // text (search) without making cells.
    const unsigned char* ByteCompatti(int& n) const;
    // The same for a compact row kept as a word per cell: each word is the cell's Testa() (text, width,
    // cluster flag), without its style.
    const std::uint32_t* ParoleCompatte(int& n) const;
    // Asks the processor for the row object alone (both of its cache lines), without reading
    // it: a first step well ahead of Prepara, whose reads of the pointers would otherwise wait
    // on the cold object.
    void Avvicina() const
    {
        __builtin_prefetch(this, 1, 2);
        __builtin_prefetch(reinterpret_cast<const char*>(this) + sizeof(*this) - 1, 1, 2);
    }
    // Asks the processor to bring the row's cells into the cache for writing: a recycled row
    // comes from the far end of the scrollback and is cold.
    void Prepara() const
    {
        __builtin_prefetch(this, 0, 2);
        const char* p = reinterpret_cast<const char*>(celle_.get());
        const std::size_t byte = static_cast<std::size_t>(std::min(capienza_, colonne_)) * sizeof(FTerminaleCella);
        for (std::size_t i = 0; i < byte; i += 64)
            __builtin_prefetch(p + i, 0, 2);
        // What Reimposta frees or empties: the compact block (the allocator reads the header
        // before it) and the clusters' vectors.
        if (blocco_)
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(blocco_.get()) - 16), 1, 2);
        if (grappoli_)
            __builtin_prefetch(grappoli_.get(), 1, 2);
    }
    // Heap and object bytes this row holds.
    std::size_t Memoria() const;

    FTerminaleRiga(const FTerminaleRiga&) = delete;
    FTerminaleRiga& operator=(const FTerminaleRiga&) = delete;

private:
    struct Rilascia {
        void operator()(FTerminaleCella* p) const { ::operator delete(p); }
    };

    void CompattaGrappoli();
    void Capienza(int celle);
    FTerminaleCella Oltre(int i) const { return i < compatte_ ? DaCompatta(i) : coda_; }
    FTerminaleCella DaCompatta(int i) const;
    void Espandi();
    // The compact forms; extra words are left at the end of the block for the clusters.
    bool UnoStile(const FTerminaleCella* c, int n, std::size_t extra);
    bool UnoStileLargo(const FTerminaleCella* c, int n, const FStileImpacchettato& s, std::size_t extra);
    bool ComprimiATratti(const FTerminaleCella* c, int n, std::size_t extra);
    QString GrappoloCompatto(std::uint32_t indice) const;
    std::size_t ParoleCompatte() const;
    FTerminaleCella* Estendi(int primo, int fine);

    // Raw storage: cells are trivially copyable and written before they are read.
    std::unique_ptr<FTerminaleCella[], Rilascia> celle_;
    int scritte_ = 0;
    int capienza_ = 0;
    FTerminaleCella coda_;
    int colonne_;
    // The compact form: runs of styles (4 words each: first cell, packed style), then the cells.
    enum class Forma : std::uint8_t { Celle, Byte, Parole };
    Forma forma_ = Forma::Celle;
    int compatte_ = 0;
    int tratti_ = 0;
    // Where a compact row's clusters start in its block (0: none): the count of clusters and of
    // their code points, each cluster's start and count, then the code points.
    std::uint32_t grappoliA_ = 0;
    std::unique_ptr<std::uint32_t[]> blocco_;
    // Clusters: code points of all of them in one buffer (reused when the row is recycled),
    // each cluster a slice of it.
    struct Grappolo {
        std::uint32_t Inizio;
        std::uint32_t Conta;
    };
    // Apart, made at the first cluster: most rows have none. A compact row keeps its clusters in
    // its block instead, and hands the store on to the row that takes its place.
    struct Grappoli {
        std::vector<Grappolo> Elenco;
        std::vector<char32_t> Punti;
    };
    std::unique_ptr<Grappoli> grappoli_;
};

using FTerminaleRigaPtr = std::shared_ptr<FTerminaleRiga>;

// The text of a code point; code points below 128 come from a ready-made table (no allocation).
QString TestoDiCodice(char32_t cp);

} // namespace FONDA::RENDER
