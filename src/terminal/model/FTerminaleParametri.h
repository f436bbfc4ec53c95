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
    // P and Valori for an i known to be in [0, Numero()): nothing to check but the omission.
    int PDentro(int i, int predefinito) const { return valori_[i][0] < 0 ? predefinito : valori_[i][0]; }
    int ValoriDentro(int i) const { return conta_[i]; }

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
    // On a fresh sequence with at least 40 bytes in view: a parameter string that starts with
    // a digit or ';' and ends within 32 bytes, read at once; returns the bytes taken, or 0
    // with nothing kept when the string is not such a one (Raccogli then reads it).
    std::size_t RaccogliIntero(const std::uint8_t* dati)
    {
        if (!((dati[0] >= '0' && dati[0] <= '9') || dati[0] == ';'))
            return 0;
        return RaccogliBlocco(dati);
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
#if defined(__SSE2__)
        // Values of up to 4 digits, the usual ones, all at once.
        const std::size_t presi = RaccogliBloccoBreve(dati);
        if (presi > 0)
            return presi;
#endif
        return RaccogliBloccoLungo(dati);
    }

    // RaccogliBlocco for values of any length up to 6 digits, each read on its own.
    std::size_t RaccogliBloccoLungo(const std::uint8_t* dati)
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

#if defined(__SSE2__)
    // Bytes moved K places up across the two halves of 32 (zeros come in at the bottom).
    template <int K>
    static void Su(__m128i a, __m128i b, __m128i& ra, __m128i& rb)
    {
        ra = _mm_slli_si128(a, K);
        rb = _mm_or_si128(_mm_slli_si128(b, K), _mm_srli_si128(a, 16 - K));
    }

    // The cuts of a block's string (each separator, and the byte after it) and its length,
    // from the masks of its digits and separators; false when RaccogliBloccoBreve does not
    // take it: the string goes on past the block, or a value has more than 4 digits. (At most
    // 31 separators fit before the end: the values never exceed the cap.)
    static bool Tagli(std::uint32_t cifre, std::uint32_t separatori, int& fine, std::uint32_t& tagli)
    {
        const std::uint32_t altro = ~(cifre | separatori);
        if (altro == 0)
            return false;
        fine = __builtin_ctz(altro);
        const std::uint32_t dentro = (1u << fine) - 1;
        const std::uint32_t c = cifre & dentro;
        if ((c & c << 1 & c << 2 & c << 3 & c << 4) != 0)
            return false;
        tagli = (separatori & dentro) | 1u << fine;
        return true;
    }

    // The values before the cuts, from ValoriBlocco() as the block filled it; the bytes taken.
    std::size_t Prendi(std::uint32_t tagli, int fine)
    {
        const std::int16_t* const valore = ValoriBlocco();
        std::int32_t* posto = &valori_[0][0];
        while (tagli != 0) {
            *posto = valore[__builtin_ctz(tagli)];
            posto += MassimoValori;
            tagli &= tagli - 1;
        }
        numero_ = static_cast<int>((posto - &valori_[0][0]) / MassimoValori);
        std::memset(conta_, 1, sizeof conta_);
        return static_cast<std::size_t>(fine);
    }

    // Where the block's values go: the value ending before byte k at [k], for k from 1 (the
    // values from [1] on, on a 16-byte boundary); [0] stays -1, for an omitted first value.
    std::int16_t* ValoriBlocco() { return blocco_ + 7; }

    // As RaccogliBlocco when no value has more than 4 digits (0 otherwise, nothing kept): the
    // value ending at every byte is computed for all 32 bytes at once, and each value is then
    // one load, with no work that depends on its length.
    //
    // Per byte: the digit (0 elsewhere); u, the last two digits ending there (a byte before a
    // number's first digit is 0); h, the two before them, 0 unless the byte before is a digit
    // of the same number. With u in the low byte of a word and h in the high one, the value
    // u + 100 h is the word less 156 h; every byte that is no digit gets -1.
    std::size_t RaccogliBloccoBreve(const std::uint8_t* dati)
    {
        const __m128i zero = _mm_set1_epi8('0'), nove = _mm_set1_epi8(9), punto = _mm_set1_epi8(';');
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dati));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dati + 16));
        const __m128i da = _mm_sub_epi8(a, zero), db = _mm_sub_epi8(b, zero);
        const __m128i ma = _mm_cmpeq_epi8(_mm_min_epu8(da, nove), da);
        const __m128i mb = _mm_cmpeq_epi8(_mm_min_epu8(db, nove), db);
        const std::uint32_t cifre = static_cast<std::uint32_t>(_mm_movemask_epi8(ma)) |
                                    static_cast<std::uint32_t>(_mm_movemask_epi8(mb)) << 16;
        const std::uint32_t separatori =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, punto))) |
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, punto))) << 16;
        int fine;
        std::uint32_t tagli;
        if (!Tagli(cifre, separatori, fine, tagli))
            return 0;
        const __m128i ca = _mm_and_si128(da, ma), cb = _mm_and_si128(db, mb);
        // Multipliers the compiler must not see through: it would turn each product into a
        // chain of shifts and adds, more instructions where the block's count of them is its
        // cost. dieci works per byte: no product reaches 256.
        __m128i dieci = _mm_set1_epi16(10), cento = _mm_set1_epi16(156);
        __asm__("" : "+x"(dieci), "+x"(cento));
        __m128i ca1, cb1, ma1, mb1;
        Su<1>(ca, cb, ca1, cb1);
        Su<1>(ma, mb, ma1, mb1);
        const __m128i ua = _mm_add_epi8(ca, _mm_mullo_epi16(ca1, dieci));
        const __m128i ub = _mm_add_epi8(cb, _mm_mullo_epi16(cb1, dieci));
        __m128i ua2, ub2;
        Su<2>(_mm_and_si128(ua, ma), _mm_and_si128(ub, mb), ua2, ub2);
        const __m128i ha = _mm_and_si128(ua2, ma1);
        const __m128i hb = _mm_and_si128(ub2, mb1);
        const __m128i nulla = _mm_setzero_si128();
        const __m128i tutti = _mm_cmpeq_epi8(nulla, nulla);
        const __m128i na = _mm_xor_si128(ma, tutti), nb = _mm_xor_si128(mb, tutti);
        const auto valori = [&](__m128i u, __m128i h, __m128i non, bool alti) {
            const __m128i w = alti ? _mm_unpackhi_epi8(u, h) : _mm_unpacklo_epi8(u, h);
            const __m128i non16 = alti ? _mm_unpackhi_epi8(non, non) : _mm_unpacklo_epi8(non, non);
            return _mm_or_si128(_mm_sub_epi16(w, _mm_mullo_epi16(_mm_srli_epi16(w, 8), cento)), non16);
        };
        std::int16_t* const valore = ValoriBlocco();
        _mm_store_si128(reinterpret_cast<__m128i*>(valore + 1), valori(ua, ha, na, false));
        _mm_store_si128(reinterpret_cast<__m128i*>(valore + 9), valori(ua, ha, na, true));
        _mm_store_si128(reinterpret_cast<__m128i*>(valore + 17), valori(ub, hb, nb, false));
        _mm_store_si128(reinterpret_cast<__m128i*>(valore + 25), valori(ub, hb, nb, true));
        return Prendi(tagli, fine);
    }

#endif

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

#if defined(__SSE2__)
    // RaccogliBloccoBreve's values at every byte, beside the parameters it fills (a buffer on the
    // stack could sit at the same offset within a page as them, and their loads would then
    // wait on its stores).
    alignas(16) std::int16_t blocco_[40] = {0, 0, 0, 0, 0, 0, 0, -1};
#endif
    alignas(64) std::int32_t valori_[MassimoParametri][MassimoValori] = {};
    std::uint8_t conta_[MassimoParametri] = {};
    int numero_ = 0;
};

} // namespace FONDA::RENDER
