// libFuzzer target for the terminal model: random bytes for the parser, interleaved with
// resizes, reads of the screen and the scrollback and the input encoders. After every step
// the model's invariants are checked, and the model is compared with a second one fed the
// same bytes through the reference rules (no fast paths); any difference aborts.
#include "terminal/model/FTerminale.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

using namespace FONDA::RENDER;

namespace {

void Controlla(const FTerminale& t, const char* dopo)
{
    const QString errore = t.Incoerenza();
    if (!errore.isEmpty()) {
        std::fprintf(stderr, "invariante violata dopo %s: %s\n", dopo, errore.toUtf8().constData());
        std::abort();
    }
}

void Confronta(const FTerminale& a, const FTerminale& b, const char* dopo)
{
    const auto diversi = [dopo](const char* cosa) {
        std::fprintf(stderr, "percorso veloce e regole differiscono dopo %s: %s\n", dopo, cosa);
        std::abort();
    };
    if (a.CursoreRiga != b.CursoreRiga || a.CursoreColonna != b.CursoreColonna || a.ACapoSospeso() != b.ACapoSospeso())
        diversi("cursore");
    if (a.MargineAlto() != b.MargineAlto() || a.MargineBasso() != b.MargineBasso() || a.InAlternativo() != b.InAlternativo())
        diversi("margini o schermo");
    if (a.ContaStorico() != b.ContaStorico() || !(a.Stile == b.Stile) || a.Titolo != b.Titolo)
        diversi("storico, stile o titolo");
    if (a.UltimaCella().Riga != b.UltimaCella().Riga || a.DopoUnione() != b.DopoUnione() ||
        a.DopoRegionale() != b.DopoRegionale() || a.UltimoCarattere() != b.UltimoCarattere())
        diversi("ultima cella");
    for (int s = 0; s < 2; ++s) {
        const FTerminaleSchermo& sa = s ? a.SchermoAlternativo() : a.SchermoPrincipale();
        const FTerminaleSchermo& sb = s ? b.SchermoAlternativo() : b.SchermoPrincipale();
        for (int r = 0; r < a.Righe(); ++r) {
            const FTerminaleRiga& ra = sa.Riga(r);
            const FTerminaleRiga& rb = sb.Riga(r);
            if (ra.Continua != rb.Continua)
                diversi("Continua");
            for (int c = 0; c < a.Colonne(); ++c) {
                const FTerminaleCella ca = ra.Cella(c), cb = rb.Cella(c);
                // Cluster cells hold an index into their row's store: compare the text.
                if (ca.Larghezza() != cb.Larghezza() || !(ca.Stile() == cb.Stile()) ||
                    (ca.Grappolo() || cb.Grappolo() ? ra.Carattere(c) != rb.Carattere(c) : !(ca == cb)))
                    diversi("cella");
            }
        }
    }
}

void LeggiSchermo(const FTerminale& t)
{
    std::lock_guard lock(t.Blocco);
    std::size_t somma = 0;
    for (int r = 0; r < t.Righe(); ++r) {
        const FTerminaleRiga& riga = t.Schermo().Riga(r);
        somma += static_cast<std::size_t>(riga.Testo().size());
        for (int c = 0; c < riga.Lunghezza(); ++c) {
            somma += static_cast<std::size_t>(riga.Carattere(c).size());
            const FTerminaleStile s = riga.Stile(c);
            somma += t.ColoreDa(s.PrimoPiano, false) ^ t.ColoreDa(s.Sfondo, true);
        }
    }
    if (somma == 1)
        std::fputc(' ', stderr); // keeps the reads from being optimised away
}

void LeggiStorico(const FTerminale& t, std::uint8_t passo)
{
    std::lock_guard lock(t.Blocco);
    const int n = t.RigheStorico();
    for (int i = 0; i < n; i += 1 + passo) {
        const FTerminaleRiga& riga = *t.RigaStorico(i);
        for (int c = 0; c < riga.Lunghezza(); ++c)
            (void)riga.Carattere(c);
        (void)riga.Testo();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n)
{
    // Small grid and scrollback, so wrapping, scrolling and the scrollback trim happen often.
    FTerminale t(20, 6, 12);
    FTerminale riferimento(20, 6, 12);
    riferimento.AnalisiDiRiferimento(true);
    QList<QByteArray> risposte, risposteRiferimento;
    t.Risposte.Aggiungi([&](FTerminale&, const QByteArray& r) { risposte.append(r); });
    riferimento.Risposte.Aggiungi([&](FTerminale&, const QByteArray& r) { risposteRiferimento.append(r); });
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t op = dati[i++];
        switch (op % 16) {
        case 12: { // resize
            if (i + 2 > n)
                return 0;
            t.Ridimensiona(dati[i] % 70, dati[i + 1] % 30);
            riferimento.Ridimensiona(dati[i] % 70, dati[i + 1] % 30);
            i += 2;
            Controlla(t, "Ridimensiona");
            Confronta(t, riferimento, "Ridimensiona");
            break;
        }
        case 13: LeggiSchermo(t); break;
        case 14: LeggiStorico(t, op >> 4); break;
        case 15: { // input encoders read the mode flags without the lock
            if (i + 3 > n)
                return 0;
            const auto tasto = static_cast<FTerminaleTasto>(dati[i] % 26);
            (void)t.Tasto(tasto, dati[i + 1] & 1, dati[i + 1] & 2, dati[i + 1] & 4);
            (void)t.Mouse(static_cast<FTerminaleMouse>(dati[i + 1] % 5), dati[i + 2] % 4 - 1, dati[i + 2],
                          dati[i] * 2, dati[i + 1] & 8, dati[i + 1] & 16, dati[i + 1] & 32);
            (void)t.Incolla(QString::fromUtf8(reinterpret_cast<const char*>(dati + i), 3));
            (void)t.Fuoco(dati[i] & 1);
            i += 3;
            break;
        }
        default: { // bytes for the parser, in a chunk of up to 256
            const std::size_t lunghezza = std::min<std::size_t>(n - i, 1 + static_cast<std::size_t>(op) * 4 % 256);
            t.Ricevi(reinterpret_cast<const char*>(dati + i), static_cast<qsizetype>(lunghezza));
            riferimento.Ricevi(reinterpret_cast<const char*>(dati + i), static_cast<qsizetype>(lunghezza));
            i += lunghezza;
            Controlla(t, "Ricevi");
            Confronta(t, riferimento, "Ricevi");
            if (risposte != risposteRiferimento)
                std::abort();
            break;
        }
        }
    }
    LeggiSchermo(t);
    LeggiStorico(t, 0);
    return 0;
}
