#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        if (numero_ == 0 && n >= 40) {
            const std::size_t presi = RaccogliBlocco(dati);
            if (presi > 0)
                return presi;
        }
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
    // Bit i of cifre / separatori: byte i of the 32 is a digit / a ';'.
    static void Maschere(const std::uint8_t* p, std::uint32_t& cifre, std::uint32_t& separatori)
    {
#if defined(__SSE2__)
        const __m128i zero = _mm_set1_epi8('0'), nove = _mm_set1_epi8(9), punto = _mm_set1_epi8(';');
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i da = _mm_sub_epi8(a, zero), db = _mm_sub_epi8(b, zero);
        cifre = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(da, nove), da))) |
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(db, nove), db))) << 16;
        separatori = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, punto))) |
                     static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, punto))) << 16;
#else
        cifre = 0;
        separatori = 0;
        for (int k = 0; k < 32; ++k) {
            cifre |= static_cast<std::uint32_t>(p[k] >= '0' && p[k] <= '9') << k;
            separatori |= static_cast<std::uint32_t>(p[k] == ';') << k;
        }
#endif
    }

    // A whole parameter string that ends within 32 bytes (40 in view), on a fresh sequence:
    // the separators are found at once, and each value is read from its own bytes, so no
    // number waits for the end of the one before. Returns the bytes taken, or 0 (nothing
    // kept) when a value has more than 6 digits, there are too many, or the string goes on.
    std::size_t RaccogliBlocco(const std::uint8_t* dati)
    {
        std::uint32_t cifre, separatori;
        Maschere(dati, cifre, separatori);
        const std::uint32_t altro = ~(cifre | separatori);
        if (altro == 0)
            return 0;
        const int fine = __builtin_ctz(altro);
        separatori &= (1u << fine) - 1;
        if (__builtin_popcount(separatori) >= MassimoParametri)
            return 0;
        std::uint32_t tagli = separatori | 1u << fine; // the byte after the string ends the last value
        int inizio = 0;
        int numero = 0;
        while (tagli != 0) {
            const int taglio = __builtin_ctz(tagli);
            tagli &= tagli - 1;
            const int quante = taglio - inizio;
            if (quante > 6)
                return 0;
            valori_[numero][0] = quante == 0 ? -1 : Valore(dati + inizio, quante);
            conta_[numero] = 1;
            ++numero;
            inizio = taglio + 1;
        }
        numero_ = numero;
        return static_cast<std::size_t>(fine);
    }

    // The value of 1 to 6 digits at p (8 bytes readable).
    static std::int32_t Valore(const std::uint8_t* p, int cifre)
    {
        if (cifre <= 4) {
            // Most values: four bytes are enough, with one step fewer.
            std::uint32_t w;
            std::memcpy(&w, p, sizeof w);
            std::uint32_t x = (w ^ 0x30303030u) << (32 - 8 * cifre);
            x = (x * 10 + (x >> 8)) & 0x00FF00FFu;
            x = (x * 100 + (x >> 16)) & 0xFFFFu;
            return static_cast<std::int32_t>(x);
        }
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        std::uint64_t x = (w ^ 0x3030303030303030ULL) << (64 - 8 * cifre);
        x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFULL;
        x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFULL;
        x = (x * 10000 + (x >> 32)) & 0xFFFFFFFFULL;
        return static_cast<std::int32_t>(x);
    }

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
