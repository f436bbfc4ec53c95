#include "terminal/model/FTerminaleRicerca.h"

#include <algorithm>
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

void FTerminaleRicerca::InTesto(const QString& testo, const std::vector<int>& colonne,
                                const std::vector<int>& larghezze, int assoluta, std::vector<FTrovata>& trovate) const
{
    const auto aggiungi = [&](qsizetype inizio, qsizetype fine) {
        if (fine <= inizio || inizio >= testo.size())
            return;
        fine = std::min(fine, testo.size());
        const int primo = colonne[static_cast<std::size_t>(inizio)];
        const int ultimo = colonne[static_cast<std::size_t>(fine - 1)] + larghezze[static_cast<std::size_t>(fine - 1)];
        trovate.push_back({assoluta, primo, std::max(1, ultimo - primo)});
    };
    if (regex_) {
        QRegularExpressionMatchIterator it = espressione_.globalMatch(testo);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            aggiungi(m.capturedStart(), m.capturedEnd());
        }
        return;
    }
    const Qt::CaseSensitivity caso = maiuscole_ ? Qt::CaseSensitive : Qt::CaseInsensitive;
    qsizetype da = 0;
    while ((da = testo.indexOf(testo_, da, caso)) >= 0) {
        aggiungi(da, da + testo_.size());
        da += testo_.size();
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
    // The row's text, each UTF-16 unit with the cell it comes from; trailing blanks are left out.
    thread_local QString testo;
    thread_local std::vector<int> colonne;
    thread_local std::vector<int> larghezze;
    testo.clear();
    colonne.clear();
    larghezze.clear();
    if (byte) {
        testo = QString::fromLatin1(reinterpret_cast<const char*>(byte), n);
        for (int i = 0; i < n; ++i) {
            if (byte[i] == 0)
                testo[i] = QLatin1Char(' ');
            colonne.push_back(i);
            larghezze.push_back(1);
        }
    } else {
        const int lunghezza = riga.Lunghezza();
        int ultima = lunghezza;
        while (ultima > 0 && riga.Cella(ultima - 1).EVuota())
            --ultima;
        for (int i = 0; i < ultima; ++i) {
            const FTerminaleCella c = riga.Cella(i);
            const int larghezza = c.Larghezza();
            if (larghezza == 0)
                continue;
            const qsizetype prima = testo.size();
            if (c.EVuota())
                testo += QLatin1Char(' ');
            else if (c.Grappolo())
                testo += riga.Carattere(i);
            else if (c.CodicePunto() < 0x10000)
                testo += QChar(static_cast<char16_t>(c.CodicePunto()));
            else
                testo += TestoDiCodice(c.CodicePunto());
            for (qsizetype k = prima; k < testo.size(); ++k) {
                colonne.push_back(i);
                larghezze.push_back(larghezza);
            }
        }
    }
    InTesto(testo, colonne, larghezze, assoluta, trovate);
}

std::vector<FTerminaleRicerca::FTrovata> FTerminaleRicerca::Cerca(const FTerminale& t, int da, int a) const
{
    std::vector<FTrovata> trovate;
    if (!Attiva())
        return trovate;
    const int storico = t.RigheStorico();
    const int tutte = storico + t.Righe();
    if (a < 0 || a > tutte)
        a = tutte;
    for (int i = std::max(da, 0); i < a; ++i)
        InRiga(i < storico ? *t.RigaStorico(i) : t.Schermo().Riga(i - storico), i, trovate);
    return trovate;
}

} // namespace FONDA::RENDER
