#include "terminal/model/FTerminaleRicerca.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

namespace FONDA::RENDER {

namespace {

unsigned char Minuscola(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

} // namespace

FTerminaleRicerca::FTerminaleRicerca(const QString& testo, bool maiuscole, bool regex)
    : testo_(testo), maiuscole_(maiuscole), regex_(regex)
{
    if (testo_.isEmpty())
        return;
    if (regex_) {
        QRegularExpression::PatternOptions opzioni = QRegularExpression::UseUnicodePropertiesOption;
        if (!maiuscole_)
            opzioni |= QRegularExpression::CaseInsensitiveOption;
        espressione_ = QRegularExpression(testo_, opzioni);
        if (!espressione_.isValid()) {
            errore_ = QStringLiteral("Espressione regolare non valida (posizione %1)")
                          .arg(espressione_.patternErrorOffset() + 1);
            return;
        }
        espressione_.optimize();
        return;
    }
    // Rows of bytes hold code points below 256: a text within that range is compared byte for byte there,
    // with ASCII folding when the case is ignored; any other text goes through the rows' text.
    bool ascii = true;
    std::string byte;
    for (const QChar c : testo_) {
        if (c.unicode() > 0xFF)
            return;
        ascii = ascii && c.unicode() < 0x80;
        byte.push_back(static_cast<char>(c.unicode()));
    }
    if (!maiuscole_ && !ascii)
        return;
    if (!maiuscole_)
        for (char& c : byte)
            c = static_cast<char>(Minuscola(static_cast<unsigned char>(c)));
    byte_ = std::move(byte);
    byteMinuscoli_ = !maiuscole_;
}

bool FTerminaleRicerca::InByte(const unsigned char* byte, int n, int assoluta, std::vector<FTrovata>& trovate) const
{
    // A row of at most MassimoColonne cells: copied once with blanks as spaces (and folded), then scanned.
    char riga[FTerminale::MassimoColonne + 1];
    n = std::min(n, FTerminale::MassimoColonne);
    if (byteMinuscoli_) {
        for (int i = 0; i < n; ++i)
            riga[i] = byte[i] == 0 ? ' ' : static_cast<char>(Minuscola(byte[i]));
    } else {
        for (int i = 0; i < n; ++i)
            riga[i] = byte[i] == 0 ? ' ' : static_cast<char>(byte[i]);
    }
    const int lunghezza = static_cast<int>(byte_.size());
    const char primo = byte_[0];
    int i = 0;
    while (i + lunghezza <= n) {
        const void* p = std::memchr(riga + i, primo, static_cast<std::size_t>(n - lunghezza - i + 1));
        if (!p)
            break;
        const int k = static_cast<int>(static_cast<const char*>(p) - riga);
        if (std::memcmp(riga + k, byte_.data(), static_cast<std::size_t>(lunghezza)) == 0) {
            trovate.push_back({assoluta, k, lunghezza});
            i = k + lunghezza;
        } else {
            i = k + 1;
        }
    }
    return true;
}

void FTerminaleRicerca::InTesto(const FTerminaleRiga& riga, const std::uint32_t* teste, bool perByte,
                                const QString& testo, int assoluta, std::vector<FTrovata>& trovate) const
{
    // Matches are few: the cells of a match are found by walking the row again, only then.
    const auto cella = [&](int i) { return teste ? FTerminaleCella::DaParti(teste[i], {}) : riga.Cella(i); };
    std::vector<std::pair<qsizetype, qsizetype>> pezzi;
    if (regex_) {
        QRegularExpressionMatchIterator it = espressione_.globalMatch(testo);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (m.capturedEnd() > m.capturedStart())
                pezzi.emplace_back(m.capturedStart(), m.capturedEnd());
        }
    } else {
        const Qt::CaseSensitivity caso = maiuscole_ ? Qt::CaseSensitive : Qt::CaseInsensitive;
        for (qsizetype da = 0; (da = testo.indexOf(testo_, da, caso)) >= 0; da += testo_.size())
            pezzi.emplace_back(da, da + testo_.size());
    }
    if (pezzi.empty())
        return;
    if (perByte) {
        for (const auto& [inizio, fine] : pezzi)
            trovate.push_back({assoluta, static_cast<int>(inizio), static_cast<int>(fine - inizio)});
        return;
    }
    std::size_t k = 0;
    qsizetype unita = 0;
    int primo = -1;
    for (int i = 0; i < riga.Lunghezza() && k < pezzi.size(); ++i) {
        const FTerminaleCella c = cella(i);
        const int larghezza = c.Larghezza();
        if (larghezza == 0)
            continue;
        qsizetype conta = 1;
        if (c.Grappolo())
            conta = riga.Carattere(i).size();
        else if (!c.EVuota() && c.CodicePunto() >= 0x10000)
            conta = 2;
        const qsizetype dopo = unita + conta;
        // A cell belongs to a match when any of its units does.
        while (k < pezzi.size() && dopo > pezzi[k].first) {
            if (primo < 0)
                primo = i;
            if (dopo >= pezzi[k].second) {
                trovate.push_back({assoluta, primo, std::max(1, i + larghezza - primo)});
                primo = -1;
                ++k;
                continue;
            }
            break;
        }
        unita = dopo;
    }
}

void FTerminaleRicerca::InRiga(const FTerminaleRiga& riga, int assoluta, std::vector<FTrovata>& trovate) const
{
    if (!Attiva())
        return;
    int n = 0;
    const unsigned char* byte = riga.ByteCompatti(n);
    if (byte && !byte_.empty()) {
        InByte(byte, n, assoluta, trovate);
        return;
    }
    // The row's text (trailing blanks left out), written straight into a buffer kept between rows.
    thread_local QString testo;
    int parole = 0;
    const std::uint32_t* teste = byte ? nullptr : riga.ParoleCompatte(parole);
    const int celle = byte ? n : teste ? parole : riga.Lunghezza();
    testo.resize(2 * static_cast<qsizetype>(celle) + 2);
    char16_t* d = reinterpret_cast<char16_t*>(testo.data());
    qsizetype u = 0;
    if (byte) {
        for (int i = 0; i < n; ++i)
            d[u++] = byte[i] == 0 ? u' ' : static_cast<char16_t>(byte[i]);
    } else {
        for (int i = 0; i < celle; ++i) {
            const FTerminaleCella c = teste ? FTerminaleCella::DaParti(teste[i], {}) : riga.Cella(i);
            if (c.Larghezza() == 0)
                continue;
            if (c.EVuota()) {
                d[u++] = u' ';
            } else if (c.Grappolo()) {
                const QString g = riga.Carattere(i);
                if (u + g.size() > testo.size()) {
                    testo.resize(u + g.size() + 2 * (celle - i));
                    d = reinterpret_cast<char16_t*>(testo.data());
                }
                for (const QChar q : g)
                    d[u++] = q.unicode();
            } else if (c.CodicePunto() < 0x10000) {
                d[u++] = static_cast<char16_t>(c.CodicePunto());
            } else {
                d[u++] = QChar::highSurrogate(c.CodicePunto());
                d[u++] = QChar::lowSurrogate(c.CodicePunto());
            }
        }
    }
    while (u > 0 && d[u - 1] == u' ')
        --u;
    testo.truncate(u);
    InTesto(riga, teste, byte != nullptr, testo, assoluta, trovate);
}

std::vector<FTerminaleRicerca::FTrovata> FTerminaleRicerca::Cerca(const FTerminale& t, int da, int a,
                                                                  bool* interrotta) const
{
    std::vector<FTrovata> trovate;
    if (interrotta)
        *interrotta = false;
    if (!Attiva())
        return trovate;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(LimiteMs);
    const int storico = t.RigheStorico();
    const int tutte = storico + t.Righe();
    if (a < 0 || a > tutte)
        a = tutte;
    for (int i = std::max(da, 0); i < a; ++i) {
        // The clock every 16 rows: a row is short, and a search of all of them takes milliseconds.
        if ((i & 15) == 0 && std::chrono::steady_clock::now() > limite) {
            if (interrotta)
                *interrotta = true;
            break;
        }
        InRiga(i < storico ? *t.RigaStorico(i) : t.Schermo().Riga(i - storico), i, trovate);
    }
    return trovate;
}

} // namespace FONDA::RENDER
