/*
 * Keeps the rows of a screen in a ring: row i sits in slot inizio_ + i, wrapped at the end.
 * Scrolling the full height therefore replaces one slot and moves the start, while scrolling a
 * smaller region shifts the references between its edges. Sostituisci and both scrolls hand the
 * displaced row back to the caller. Prendi and Imposta move the whole set of rows out and in, and
 * both leave inizio_ at 0.
 */
#include "terminal/model/FTerminaleSchermo.h"

#include <algorithm>
#include <utility>

namespace FONDA::RENDER {

FTerminaleRigaPtr FTerminaleSchermo::Sostituisci(int i, FTerminaleRigaPtr nuova)
{
    FTerminaleRigaPtr vecchia = std::move(righe_[Posto(i)]);
    righe_[Posto(i)] = std::move(nuova);
    return vecchia;
}

FTerminaleRigaPtr FTerminaleSchermo::SuDiUna(int alto, int basso, FTerminaleRigaPtr nuova)
{
    const int n = Righe();
    if (alto == 0 && basso == n - 1) {
        // The top slot becomes the bottom row.
        FTerminaleRigaPtr uscita = std::move(righe_[inizio_]);
        righe_[inizio_] = std::move(nuova);
        inizio_ = inizio_ + 1 == n ? 0 : inizio_ + 1;
        return uscita;
    }
    FTerminaleRigaPtr uscita = std::move(righe_[Posto(alto)]);
    for (int r = alto; r < basso; ++r)
        righe_[Posto(r)] = std::move(righe_[Posto(r + 1)]);
    righe_[Posto(basso)] = std::move(nuova);
    return uscita;
}

FTerminaleRigaPtr FTerminaleSchermo::GiuDiUna(int alto, int basso, FTerminaleRigaPtr nuova)
{
    const int n = Righe();
    if (alto == 0 && basso == n - 1) {
        // With 5 rows and inizio_ at 0, the start steps back to slot 4, which held the bottom row
        // and now takes the new top one.
        inizio_ = inizio_ == 0 ? n - 1 : inizio_ - 1;
        FTerminaleRigaPtr uscita = std::move(righe_[inizio_]);
        righe_[inizio_] = std::move(nuova);
        return uscita;
    }
    FTerminaleRigaPtr uscita = std::move(righe_[Posto(basso)]);
    for (int r = basso; r > alto; --r)
        righe_[Posto(r)] = std::move(righe_[Posto(r - 1)]);
    righe_[Posto(alto)] = std::move(nuova);
    return uscita;
}

std::vector<FTerminaleRigaPtr> FTerminaleSchermo::Prendi()
{
    // The top row must reach index 0 before the vector is moved out, or the caller would get slot
    // order instead of screen order.
    std::rotate(righe_.begin(), righe_.begin() + inizio_, righe_.end());
    inizio_ = 0;
    std::vector<FTerminaleRigaPtr> righe = std::move(righe_);
    righe_.clear();
    return righe;
}

void FTerminaleSchermo::Imposta(std::vector<FTerminaleRigaPtr> righe)
{
    righe_ = std::move(righe);
    inizio_ = 0;
}

} // namespace FONDA::RENDER
