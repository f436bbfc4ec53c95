#pragma once

#include <QString>

#include <compare>
#include <cstdint>

namespace FONDA {

// A version number of the program: three numbers and an optional pre-release label, ordered so that a
// release follows its own pre-releases (1.2.0-rc.1 < 1.2.0).
class FVersione {
public:
    QString Etichetta; // the label after the first "-", empty for a release
    std::int32_t Maggiore = 0;
    std::int32_t Minore = 0;
    std::int32_t Correzione = 0;

    // Reads "v1.4", "1.4.2-rc.1+build.7" and the like; false leaves versione untouched.
    static bool Prova(const QString& testo, FVersione& versione);

    // Negative, zero or positive as this version is older than, the same as or newer than altra.
    int CompareTo(const FVersione& altra) const;

    QString ToString() const;

    // Equality and order follow CompareTo: "rc.01" and "rc.1" are the same label.
    friend bool operator==(const FVersione& a, const FVersione& b) { return a.CompareTo(b) == 0; }
    friend std::weak_ordering operator<=>(const FVersione& a, const FVersione& b)
    {
        return a.CompareTo(b) <=> 0;
    }
};

} // namespace FONDA
