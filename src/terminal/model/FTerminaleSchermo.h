#pragma once

#include "terminal/model/FTerminaleRiga.h"

#include <vector>

namespace FONDA::RENDER {

// The rows of one screen as a ring of row references: scrolling the whole screen moves the
// start of the ring, scrolling a region moves references; cells are never copied.
class FTerminaleSchermo {
public:
    int Righe() const { return static_cast<int>(righe_.size()); }
    const FTerminaleRigaPtr& operator[](int i) const { return righe_[Posto(i)]; }
    FTerminaleRiga& Riga(int i) const { return *righe_[Posto(i)]; }

    // Row i is replaced; the old one is returned.
    FTerminaleRigaPtr Sostituisci(int i, FTerminaleRigaPtr nuova);
    // Rows alto..basso move up one: the row at alto leaves (returned), the new one goes to basso.
    FTerminaleRigaPtr SuDiUna(int alto, int basso, FTerminaleRigaPtr nuova);
    // Rows alto..basso move down one: the row at basso leaves (returned), the new one goes to alto.
    FTerminaleRigaPtr GiuDiUna(int alto, int basso, FTerminaleRigaPtr nuova);

    // The rows in order, leaving the screen empty; and the reverse.
    std::vector<FTerminaleRigaPtr> Prendi();
    void Imposta(std::vector<FTerminaleRigaPtr> righe);

private:
    int Posto(int i) const
    {
        const int k = inizio_ + i;
        return k >= static_cast<int>(righe_.size()) ? k - static_cast<int>(righe_.size()) : k;
    }

    std::vector<FTerminaleRigaPtr> righe_;
    int inizio_ = 0;
};

} // namespace FONDA::RENDER
