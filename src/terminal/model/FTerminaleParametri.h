#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace FONDA::RENDER {

// Parameters of one control sequence in fixed arrays: up to 32 parameters of up to 8 values
// each (the parameter and its ':' sub-parameters); -1 marks an omitted value.
class FTerminaleParametri {
public:
    static constexpr int MassimoParametri = 32;
    static constexpr int MassimoValori = 8;

    // Parameter i, or the default when absent or omitted.
    int P(int i, int predefinito) const
    {
        if (i < 0 || i >= numero_ || valori_[i][0] < 0)
            return predefinito;
        return valori_[i][0];
    }
    // P(i, 1) with 0 also read as 1.
    int N(int i) const
    {
        const int v = P(i, 1);
        return v == 0 ? 1 : v;
    }
    // Value j of parameter i (0 = the parameter itself), or the default.
    int S(int i, int j, int predefinito) const
    {
        if (i < 0 || i >= numero_ || j < 0 || j >= conta_[i] || valori_[i][j] < 0)
            return predefinito;
        return valori_[i][j];
    }
    // How many values parameter i has in use.
    int Valori(int i) const { return i >= 0 && i < numero_ ? conta_[i] : 0; }
    int Numero() const { return numero_; }

    // --- Collection, driven by the parser ---
    void Azzera() { numero_ = 0; }
    void Cifra(int d)
    {
        std::int32_t& v = Corrente();
        if (v < 0)
            v = 0;
        if (v <= 100000)
            v = v * 10 + d;
    }
    // Digits and ';' from the start of the data, as Cifra and PuntoEVirgola would take them
    // one by one, with the value being built kept in a register; returns the bytes taken.
    std::size_t Raccogli(const std::uint8_t* dati, std::size_t n)
    {
        if (n == 0 || !((dati[0] >= '0' && dati[0] <= '9') || dati[0] == ';'))
            return 0;
        std::int32_t* valore = &Corrente();
        std::int32_t v = *valore;
        std::size_t k = 0;
        // Fresh values with 8 bytes in view: the digits (none for an omitted value) in one
        // step, then the byte after them, which lies among the 8.
        // The count stays in a register: stores into the arrays could otherwise alias it.
        int numero = numero_;
        while (v < 0 && k + 8 <= n) {
            const int cifre = NumeroBreve(dati + k, v);
            if (cifre < 0)
                break;
            k += static_cast<std::size_t>(cifre);
            *valore = v;
            if (dati[k] != ';') {
                numero_ = numero;
                return k;
            }
            ++k;
            if (numero < MassimoParametri) {
                valori_[numero][0] = -1;
                conta_[numero] = 1;
                valore = &valori_[numero][0];
                ++numero;
                v = -1;
            }
        }
        numero_ = numero;
        for (; k < n; ++k) {
            const unsigned d = static_cast<unsigned>(dati[k]) - '0';
            if (d <= 9 && v < 0 && k + 8 <= n) {
                // A fresh number of up to 6 digits, read 8 bytes at a time (it cannot
                // reach the point where values stop growing).
                const int cifre = NumeroSwar(dati + k, v);
                if (cifre > 0) {
                    k += static_cast<std::size_t>(cifre) - 1;
                    continue;
                }
            }
            if (d <= 9) {
                if (v < 0)
                    v = 0;
                if (v <= 100000)
                    v = v * 10 + static_cast<std::int32_t>(d);
                continue;
            }
            if (dati[k] != ';')
                break;
            *valore = v;
            if (numero_ < MassimoParametri) {
                Apri();
                valore = &valori_[numero_ - 1][0];
                v = -1;
            }
        }
        *valore = v;
        return k;
    }
    // The value the next digit goes into (the last value of the last parameter).
    std::int32_t& Corrente()
    {
        if (numero_ == 0)
            Apri();
        return valori_[numero_ - 1][conta_[numero_ - 1] - 1];
    }
    void PuntoEVirgola()
    {
        if (numero_ == 0)
            Apri();
        if (numero_ < MassimoParametri)
            Apri();
    }
    void DuePunti()
    {
        if (numero_ == 0)
            Apri();
        std::uint8_t& n = conta_[numero_ - 1];
        if (n < MassimoValori)
            valori_[numero_ - 1][n++] = -1;
    }
    void Chiudi()
    {
        if (numero_ == 0)
            Apri();
    }

private:
    // The leading digits of 8 bytes: their value into v and their count, or 0 when there
    // are more than 6 of them (the caller then reads them one by one).
    static int NumeroSwar(const std::uint8_t* p, std::int32_t& v)
    {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        const std::uint64_t y = w ^ 0x3030303030303030ULL; // digits become 0..9
        const std::uint64_t altro =
            (((y & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | y) & 0x8080808080808080ULL;
        if (altro == 0)
            return 0;
        const int cifre = __builtin_ctzll(altro) / 8;
        if (cifre > 6)
            return 0;
        // Digits in the top bytes, zeros (leading zeros) below; then pairs, fours, eights.
        std::uint64_t x = y << (64 - 8 * cifre);
        x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFULL;
        x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFULL;
        x = (x * 10000 + (x >> 32)) & 0xFFFFFFFFULL;
        v = static_cast<std::int32_t>(x);
        return cifre;
    }

    // As NumeroSwar, but 0 leading digits are allowed (v is then left as it is) and -1 stands
    // for more than 6 of them.
    static int NumeroBreve(const std::uint8_t* p, std::int32_t& v)
    {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        const std::uint64_t y = w ^ 0x3030303030303030ULL;
        const std::uint64_t altro =
            (((y & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | y) & 0x8080808080808080ULL;
        const int cifre = altro == 0 ? 8 : __builtin_ctzll(altro) / 8;
        if (cifre > 6)
            return -1;
        // Two shifts: with no digits one shift by 64 would be undefined.
        std::uint64_t x = (y << (63 - 8 * cifre)) << 1;
        x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFULL;
        x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFULL;
        x = (x * 10000 + (x >> 32)) & 0xFFFFFFFFULL;
        v = cifre > 0 ? static_cast<std::int32_t>(x) : v;
        return cifre;
    }

    void Apri()
    {
        valori_[numero_][0] = -1;
        conta_[numero_] = 1;
        ++numero_;
    }

    std::int32_t valori_[MassimoParametri][MassimoValori] = {};
    std::uint8_t conta_[MassimoParametri] = {};
    int numero_ = 0;
};

} // namespace FONDA::RENDER
