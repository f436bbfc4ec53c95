#include "assistant/capture/UscitaMcp.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using Nivara::UscitaMcp;
using namespace std::chrono_literals;

inline void PrintTo(const QString& testo, std::ostream* os)
{
    *os << '"' << testo.toStdString() << '"';
}

namespace {

// A hang guard for reads expected to return as soon as their condition is met: far beyond any wait.
constexpr auto Guardia = 15s;
constexpr int Lungo = 60000;

QString Leggi(UscitaMcp& u, const std::vector<std::string>& pezzi)
{
    for (const std::string& p : pezzi)
        u.Aggiungi(p.data(), static_cast<qsizetype>(p.size()));
    return u.Leggi(0, QString());
}

} // namespace

// Bytes in, text out: decoding across chunk borders, invalid bytes, escape sequences, line ends.
TEST(UscitaMcp, CatturaDecodificaEPulizia)
{
    struct Caso {
        const char* nome;
        std::vector<std::string> pezzi;
        QString atteso;
    };
    const Caso casi[] = {
        {"due byte divisi", {"perch\xC3", "\xA9"}, QString::fromUtf8("perché")},
        {"quattro byte in quattro pezzi", {"\xF0", "\x9F", "\x98", "\x80!"}, QString::fromUtf8("😀!")},
        {"byte non validi", {"a\xFF", "b\xC3(c"}, QString::fromUtf8("a\uFFFDb\uFFFD(c")},
        // Read as the same bytes in one piece would be.
        {"sequenze non valide divise", {"\xE2", "A", "\xF0\x9F", "\x98" "B"},
         QString::fromUtf8("\xE2" "A\xF0\x9F\x98" "B")},
        {"prompt colorato", {"\x1B[1;32mutente@nodo\x1B[0m:\x1B[34m~\x1B[0m$ "}, QStringLiteral("utente@nodo:~$ ")},
        {"righe CR LF e CR", {"uno\r\ndue\rtre\n\r\n"}, QStringLiteral("uno\ntre\n\n")},
        {"CR LF diviso", {"uno\r", "\ndue"}, QStringLiteral("uno\ndue")},
        {"sequenza divisa", {"a\x1B[3", "1mb\x1B", "[0m"}, QStringLiteral("ab")},
        {"titolo OSC con BEL e ST", {"\x1B]0;titolo\x07x\x1B]2;altro\x1B\\y"}, QStringLiteral("xy")},
        {"ESC e un carattere", {"\x1BMa\x1B" "Db\x1B" "Ec\x1B\\d\x1B_e"}, QStringLiteral("abcd")},
        {"ESC = > 7 8 e una sequenza aperta", {"a\x1B=b\x1B" "7c\x1B>\x1B" "8\x1B["}, QStringLiteral("abc")},
        {"niente", {}, QString()},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        UscitaMcp u;
        EXPECT_EQ(Leggi(u, caso.pezzi), caso.atteso);
        EXPECT_EQ(u.Leggi(0, QString()), QString()); // a read drains
    }
}

TEST(UscitaMcp, PulitoStatico)
{
    EXPECT_EQ(UscitaMcp::Pulito(QStringLiteral("\x1B[2J\x1B[H\x1B[?25lok\r\n")), QStringLiteral("ok\n"));
    EXPECT_EQ(UscitaMcp::Pulito(QStringLiteral("\x1B[38;2;1;2;3mrgb\x1B[m")), QStringLiteral("rgb"));
    EXPECT_EQ(UscitaMcp::Pulito(QStringLiteral("\r\r\n")), QStringLiteral("\n"));
    // Tabs kept, or moved over to stops as a screen does: over the text a redraw leaves there.
    EXPECT_EQ(UscitaMcp::Pulito(QStringLiteral("a\tb")), QStringLiteral("a\tb"));
    EXPECT_EQ(UscitaMcp::Pulito(QStringLiteral("a\tb\tc"), nullptr, nullptr, 8), QStringLiteral("a       b       c"));
    EXPECT_EQ(UscitaMcp::Pulito(QStringLiteral("0123456789\rab\tc"), nullptr, nullptr, 8), QStringLiteral("ab234567c9"));
}

// The capture keeps the last 1,048,576 characters; what is pushed out is gone.
TEST(UscitaMcp, LimiteDelleUltimeMassimoLettere)
{
    UscitaMcp u;
    // Two million characters in 4 KiB chunks, each line numbered so the kept tail can be checked exactly.
    std::string tutto;
    for (int i = 0; tutto.size() < 2000000; ++i) {
        char riga[16];
        std::snprintf(riga, sizeof riga, "%09d\n", i);
        tutto += riga;
    }
    for (size_t i = 0; i < tutto.size(); i += 4096) {
        const std::string pezzo = tutto.substr(i, 4096);
        u.Aggiungi(pezzo.data(), static_cast<qsizetype>(pezzo.size()));
    }
    const QString letto = u.Leggi(0, QString());
    ASSERT_EQ(letto.size(), UscitaMcp::Massimo);
    EXPECT_EQ(letto, QString::fromStdString(tutto.substr(tutto.size() - static_cast<size_t>(UscitaMcp::Massimo))));

    // A cut through a surrogate pair drops its orphan half.
    std::string emoji;
    for (qsizetype i = 0; i < UscitaMcp::Massimo / 2 + 1; ++i)
        emoji += "\xF0\x9F\x98\x80"; // two UTF-16 units each
    u.Aggiungi(emoji.data(), static_cast<qsizetype>(emoji.size()));
    u.Aggiungi("x", 1);
    const QString tagliato = u.Leggi(0, QString());
    EXPECT_EQ(tagliato.size(), UscitaMcp::Massimo - 1);
    EXPECT_TRUE(tagliato.front().isHighSurrogate());
    EXPECT_EQ(tagliato.back(), u'x');

    // Three-byte characters, the oldest cut through by the limit: still the last Massimo of them, whole.
    std::string euro = "x";
    while (euro.size() < 4000000)
        euro += "\xE2\x82\xAC";
    for (size_t i = 0; i < euro.size(); i += 4093) {
        const std::string pezzo = euro.substr(i, 4093);
        u.Aggiungi(pezzo.data(), static_cast<qsizetype>(pezzo.size()));
    }
    const QString tre = u.Leggi(0, QString());
    ASSERT_EQ(tre.size(), UscitaMcp::Massimo);
    EXPECT_EQ(tre.count(QChar(0x20AC)), UscitaMcp::Massimo);

    // Escape sequences count before cleaning: the text read may be shorter than the limit.
    std::string colorato;
    while (colorato.size() < 1200000)
        colorato += "\x1B[31mR";
    u.Aggiungi(colorato.data(), static_cast<qsizetype>(colorato.size()));
    const QString pulito = u.Leggi(0, QString());
    EXPECT_LT(pulito.size(), UscitaMcp::Massimo / 5);
    EXPECT_FALSE(pulito.contains(QStringLiteral("[31m")));
}

// A read that finds the capture non-empty returns at once; Svuota and an empty read give nothing.
TEST(UscitaMcp, LetturaImmediataESvuota)
{
    UscitaMcp u;
    EXPECT_EQ(u.Leggi(0, QString()), QString());
    EXPECT_EQ(u.Leggi(30, QStringLiteral("x")), QString());
    u.Aggiungi(QByteArray("pronto> "));
    auto letto = std::async(std::launch::async, [&] { return u.Leggi(Lungo, QString()); });
    ASSERT_EQ(letto.wait_for(Guardia), std::future_status::ready);
    EXPECT_EQ(letto.get(), QStringLiteral("pronto> "));

    u.Aggiungi(QByteArray("vecchio"));
    u.Svuota();
    EXPECT_EQ(u.Leggi(0, QString()), QString());
    u.Aggiungi(QByteArray("\xC3"));
    u.Svuota();
    u.Aggiungi(QByteArray("\xA8"));
    EXPECT_EQ(u.Leggi(0, QString()), QString::fromUtf8("è")); // the decoder state outlives Svuota

    // A character still missing bytes is not read yet, nor does it count as something arrived.
    u.Aggiungi(QByteArray("ok \xE2\x82"));
    EXPECT_EQ(u.Leggi(0, QString()), QStringLiteral("ok "));
    const auto inizio = std::chrono::steady_clock::now();
    EXPECT_EQ(u.Leggi(60, QString()), QString());
    EXPECT_GE(std::chrono::steady_clock::now() - inizio, 50ms);
    u.Aggiungi(QByteArray("\xAC"));
    EXPECT_EQ(u.Leggi(0, QString()), QString::fromUtf8("€"));
}

// The target is searched in the cleaned text of the whole capture, so it may span chunks and colours;
// the read returns at its arrival with everything up to it, and what follows waits for the next read.
TEST(UscitaMcp, AttesaDiUnTestoAttraversoIPezzi)
{
    struct Caso {
        const char* nome;
        std::vector<std::string> prima; // sent while the reader waits; the last completes the target
        std::string dopo;               // sent only after the read returned
        QString atteso;
    };
    const Caso casi[] = {
        {"diviso in tre", {"ls\r\nfile1\r\nroot@nod", "o:~", "# "}, "altro", QStringLiteral("ls\nfile1\nroot@nodo:~# ")},
        {"in mezzo a colori", {"\x1B[1mroot@no", "\x1B[0mdo:~# "}, "x", QStringLiteral("root@nodo:~# ")},
        {"dentro un carattere", {"caff\xC3", "\xA8 root@nodo:~# "}, "y", QString::fromUtf8("caffè root@nodo:~# ")},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        UscitaMcp u;
        auto letto = std::async(std::launch::async, [&] { return u.Leggi(Lungo, QStringLiteral("root@nodo:~# ")); });
        for (const std::string& p : caso.prima) {
            std::this_thread::sleep_for(5ms);
            EXPECT_NE(letto.wait_for(0ms), std::future_status::ready) << "returned before the target was whole";
            u.Aggiungi(p.data(), static_cast<qsizetype>(p.size()));
        }
        ASSERT_EQ(letto.wait_for(Guardia), std::future_status::ready);
        EXPECT_EQ(letto.get(), caso.atteso);
        u.Aggiungi(caso.dopo.data(), static_cast<qsizetype>(caso.dopo.size()));
        EXPECT_EQ(u.Leggi(0, QString()), QString::fromStdString(caso.dopo));
    }

    // A target that never comes: after the wait, everything that did come, and the capture is empty.
    UscitaMcp u;
    u.Aggiungi(QByteArray("Password: "));
    EXPECT_EQ(u.Leggi(100, QStringLiteral("$ ")), QStringLiteral("Password: "));
    EXPECT_EQ(u.Leggi(0, QString()), QString());
    // Case matters.
    u.Aggiungi(QByteArray("LOGIN:"));
    EXPECT_EQ(u.Leggi(50, QStringLiteral("login:")), QStringLiteral("LOGIN:"));
}

// Without a target: the first chunk wakes the reader, the next one within 150 ms joins it, later ones
// wait for the next read.
TEST(UscitaMcp, SilenzioDopoIlPrimoPezzo)
{
    UscitaMcp u;
    auto letto = std::async(std::launch::async, [&] { return u.Leggi(Lungo, QString()); });
    std::this_thread::sleep_for(20ms);
    u.Aggiungi(QByteArray("uno "));
    std::this_thread::sleep_for(30ms);
    u.Aggiungi(QByteArray("due "));
    ASSERT_EQ(letto.wait_for(Guardia), std::future_status::ready);
    EXPECT_EQ(letto.get(), QStringLiteral("uno due "));
    u.Aggiungi(QByteArray("tre"));
    EXPECT_EQ(u.Leggi(0, QString()), QStringLiteral("tre"));

    // A single chunk and then silence: the read ends by itself, long before its own limit.
    auto solo = std::async(std::launch::async, [&] { return u.Leggi(Lungo, QString()); });
    std::this_thread::sleep_for(20ms);
    u.Aggiungi(QByteArray("quattro"));
    ASSERT_EQ(solo.wait_for(Guardia), std::future_status::ready);
    EXPECT_EQ(solo.get(), QStringLiteral("quattro"));
}

TEST(UscitaMcp, TestiPerLAssistente)
{
    UscitaMcp u;
    EXPECT_EQ(u.LeggiPerAssistente(20, QString(), 3, [] { return true; }), QStringLiteral("(niente di nuovo in 20 ms)"));
    EXPECT_EQ(u.LeggiPerAssistente(0, QStringLiteral("x"), 3, [] { return false; }),
              QStringLiteral("(sessione 3 non connessa)"));
    EXPECT_EQ(u.LeggiPerAssistente(0, QString(), 7, {}), QStringLiteral("(sessione 7 non connessa)"));
    u.Aggiungi(QByteArray("ok"));
    EXPECT_EQ(u.LeggiPerAssistente(0, QString(), 3, [] { return false; }), QStringLiteral("ok"));
}

// Reading threads append while pipe threads drain (and the UI thread empties): every line read is whole,
// none comes twice, within one read each writer's lines keep their order, and without emptying none is lost.
TEST(UscitaMcp, ScrittoriELettoriInsieme)
{
    for (const bool svuotando : {false, true}) {
        SCOPED_TRACE(svuotando ? "con Svuota" : "senza Svuota");
        UscitaMcp u;
        constexpr int Scrittori = 3;
        constexpr int Righe = 3000;
        std::atomic<int> finiti{0};
        std::vector<std::thread> fili;
        for (int s = 0; s < Scrittori; ++s)
            fili.emplace_back([&, s] {
                for (int i = 0; i < Righe; ++i) {
                    const std::string riga =
                        "\x1B[3" + std::to_string(s) + "m" + std::to_string(s) + ":" + std::to_string(i) + "\r\n";
                    u.Aggiungi(riga.data(), static_cast<qsizetype>(riga.size()));
                }
                ++finiti;
            });
        if (svuotando)
            fili.emplace_back([&] {
                while (finiti.load() < Scrittori) {
                    u.Svuota();
                    std::this_thread::sleep_for(1ms);
                }
            });

        std::mutex mutex;
        std::vector<QString> pezzi;
        std::vector<std::thread> lettori;
        for (int l = 0; l < 2; ++l)
            lettori.emplace_back([&] {
                for (;;) {
                    const bool ultimo = finiti.load() == Scrittori;
                    const QString pezzo = u.Leggi(5, QString());
                    if (pezzo.isEmpty()) {
                        if (ultimo)
                            return;
                        continue;
                    }
                    std::lock_guard lock(mutex);
                    pezzi.push_back(pezzo);
                }
            });
        for (auto& t : fili)
            t.join();
        for (auto& t : lettori)
            t.join();

        std::set<std::pair<int, int>> viste;
        for (const QString& pezzo : pezzi) {
            ASSERT_TRUE(pezzo.endsWith(u'\n')) << "a line torn across reads";
            std::map<int, int> ultima;
            for (const QString& riga : pezzo.split(u'\n', Qt::SkipEmptyParts)) {
                const QStringList parti = riga.split(u':');
                ASSERT_EQ(parti.size(), 2) << riga.toStdString();
                const int s = parti[0].toInt();
                const int i = parti[1].toInt();
                EXPECT_TRUE(viste.insert({s, i}).second) << riga.toStdString() << " twice";
                if (ultima.count(s)) {
                    EXPECT_GT(i, ultima[s]) << "out of order";
                }
                ultima[s] = i;
            }
        }
        if (!svuotando) {
            EXPECT_EQ(viste.size(), static_cast<size_t>(Scrittori * Righe));
        }
    }
}

// A read waiting for its text looks at a copy with the lock released: while a writer floods a full buffer it
// still finds its target the moment it arrives (also when it arrives while a copy is being cleaned), returns
// everything up to it, and a Svuota in between is never mistaken for the text being there.
TEST(UscitaMcp, AttesaDiUnTestoDuranteUnDiluvio)
{
    for (const bool svuotando : {false, true}) {
        SCOPED_TRACE(svuotando ? "con Svuota" : "senza Svuota");
        UscitaMcp u;
        const std::string riga = "\x1B[32m" + std::string(60, 'x') + "\x1B[0m\r\n";
        for (int i = 0; i < 20000; ++i) // a full buffer: each look cleans a million characters
            u.Aggiungi(riga.data(), static_cast<qsizetype>(riga.size()));
        std::atomic<bool> basta{false};
        std::thread svuota;
        if (svuotando)
            svuota = std::thread([&] {
                while (!basta.load()) {
                    u.Svuota();
                    std::this_thread::sleep_for(2ms);
                }
            });
        auto lettura = std::async(std::launch::async, [&] { return u.Leggi(Lungo, QStringLiteral("OBIETTIVO")); });
        for (int giro = 0; giro < 3; ++giro)
            for (int i = 0; i < 2000; ++i)
                u.Aggiungi(riga.data(), static_cast<qsizetype>(riga.size()));
        basta = true;
        if (svuota.joinable())
            svuota.join();
        const std::string fine = "\x1B[1mOBIETTIVO\x1B[0m\r\n";
        u.Aggiungi(fine.data(), static_cast<qsizetype>(fine.size()));
        ASSERT_EQ(lettura.wait_for(Guardia), std::future_status::ready);
        const QString letto = lettura.get();
        EXPECT_TRUE(letto.endsWith(QStringLiteral("OBIETTIVO\n")));
        EXPECT_FALSE(letto.contains(u'\x1B'));
        EXPECT_EQ(u.Leggi(0, QString()), QString());
    }
}

// A read waiting for output is let go when its session closes (Chiudi) or the program ends (ChiudiTutte),
// with what was captured; a closed capture never makes a read wait again. Each reader is given time to be
// waiting before the capture closes, in each of its waits: for a target, for a first chunk, and for the
// chunk after the first.
TEST(UscitaMcp, ChiusuraLiberaChiAspetta)
{
    struct Caso {
        const char* nome;
        QString finoA;
        QByteArray prima; // captured before the close
        bool tutte;
    };
    const Caso casi[] = {
        {"testo atteso, Chiudi", QStringLiteral("$ "), "meta' risposta", false},
        {"testo atteso, ChiudiTutte", QStringLiteral("$ "), "meta' risposta", true},
        {"primo pezzo, Chiudi", QString(), "", false},
        {"primo pezzo, ChiudiTutte", QString(), "", true},
        // A read without a target that already has a chunk: its short wait for the next one ends too.
        {"pezzo seguente, Chiudi", QString(), "uno", false},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        UscitaMcp u;
        UscitaMcp altra; // closed only by ChiudiTutte
        auto letto = std::async(std::launch::async, [&] { return u.Leggi(Lungo, caso.finoA); });
        auto altro = std::async(std::launch::async, [&] { return altra.Leggi(Lungo, QStringLiteral("mai")); });
        std::this_thread::sleep_for(50ms);
        if (!caso.prima.isEmpty())
            u.Aggiungi(caso.prima);
        std::this_thread::sleep_for(50ms);
        EXPECT_NE(letto.wait_for(0ms), std::future_status::ready) << "returned before the close";
        if (caso.tutte)
            UscitaMcp::ChiudiTutte();
        else
            u.Chiudi();
        ASSERT_EQ(letto.wait_for(Guardia), std::future_status::ready);
        EXPECT_EQ(letto.get(), QString::fromUtf8(caso.prima));
        EXPECT_TRUE(u.Chiusa());
        EXPECT_EQ(altra.Chiusa(), caso.tutte);

        // Later reads take what there is and return at once, also with a target that never comes.
        u.Aggiungi(QByteArray("dopo"));
        auto poi = std::async(std::launch::async, [&] { return u.Leggi(Lungo, QStringLiteral("mai")); });
        ASSERT_EQ(poi.wait_for(Guardia), std::future_status::ready);
        EXPECT_EQ(poi.get(), QStringLiteral("dopo"));
        auto vuota = std::async(std::launch::async, [&] { return u.Leggi(Lungo, QString()); });
        ASSERT_EQ(vuota.wait_for(Guardia), std::future_status::ready);
        EXPECT_EQ(vuota.get(), QString());

        if (!caso.tutte)
            altra.Chiudi();
        ASSERT_EQ(altro.wait_for(Guardia), std::future_status::ready);
    }

    // A capture made after ChiudiTutte is open.
    UscitaMcp::ChiudiTutte();
    UscitaMcp nuova;
    EXPECT_FALSE(nuova.Chiusa());
}

// ChiudiTutte while captures come and go on other threads, some with a read waiting: none is missed, none
// is reached after its end (a fault here shows as a hang or, under a sanitizer, as a use after free).
TEST(UscitaMcp, ChiudiTutteMentreNasconoEMuoiono)
{
    std::atomic<bool> basta{false};
    std::vector<std::thread> fili;
    for (int f = 0; f < 3; ++f)
        fili.emplace_back([&] {
            while (!basta.load()) {
                auto u = std::make_unique<UscitaMcp>();
                u->Aggiungi(QByteArray("x"));
                u->Leggi(0, QString());
            }
        });
    UscitaMcp attesa;
    auto letto = std::async(std::launch::async, [&] { return attesa.Leggi(Lungo, QStringLiteral("mai")); });
    for (int i = 0; i < 200; ++i)
        UscitaMcp::ChiudiTutte();
    ASSERT_EQ(letto.wait_for(Guardia), std::future_status::ready);
    basta = true;
    for (auto& t : fili)
        t.join();
}

namespace {

void Manda(UscitaMcp& u, const std::string& flusso, size_t pezzo)
{
    for (size_t i = 0; i < flusso.size(); i += pezzo) {
        const size_t n = std::min(pezzo, flusso.size() - i);
        u.Aggiungi(flusso.data() + i, static_cast<qsizetype>(n));
    }
}

// The last Massimo characters of a valid stream, without an orphan low surrogate at the front.
QString Coda(const std::string& flusso)
{
    QString coda = QString::fromStdString(flusso).right(UscitaMcp::Massimo);
    if (!coda.isEmpty() && coda.front().isLowSurrogate())
        coda.remove(0, 1);
    return coda;
}

} // namespace

// The kept text goes round its store: turns that end inside a chunk, reads between floods, a surrogate
// pair lying across the store's end, and a cut through a pair after many turns.
TEST(UscitaMcp, GiriDellAnello)
{
    std::string righe;
    for (int i = 0; righe.size() < 2700000; ++i) {
        char riga[16];
        std::snprintf(riga, sizeof riga, "%09d\n", i);
        righe += riga;
    }
    // An odd run of ASCII, then four-byte characters: every pair starts on an odd character, so the one
    // at the store's end lies half at its start; the last "x" puts the cut on the second half of a pair.
    std::string coppie(333333, 'a');
    while (coppie.size() < 3000000)
        coppie += "\xF0\x9F\x98\x80";
    coppie += "x";

    struct Caso {
        const char* nome;
        const std::string& flusso;
        size_t pezzo;
    };
    const Caso casi[] = {
        {"righe, pezzi dispari", righe, 4099},
        {"righe, pezzi più grandi di una lettura", righe, 100003},
        {"righe, pezzi piccoli", righe, 61},
        {"coppie, caratteri divisi fra i pezzi", coppie, 4097},
        {"coppie, pezzi piccoli", coppie, 7},
    };
    UscitaMcp u; // one for all: a read leaves the store to the next flood
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Manda(u, caso.flusso, caso.pezzo);
        const QString letto = u.Leggi(0, QString());
        const QString atteso = Coda(caso.flusso);
        ASSERT_EQ(letto.size(), atteso.size());
        EXPECT_TRUE(letto == atteso);
        EXPECT_TRUE(letto.isValidUtf16());

        // A short read after a flood: the store is used again from wherever it is.
        u.Aggiungi(QByteArray("dopo"));
        EXPECT_EQ(u.Leggi(0, QString()), QStringLiteral("dopo"));
    }
}

// A read that leaves a character still missing bytes at the store's very end: what follows turns round
// the end of a store that is still small, and then makes it grow.
TEST(UscitaMcp, UnCarattereAMetaAllaFineDellAnelloPiccolo)
{
    UscitaMcp u;
    const std::string prima = std::string(16382, 'a') + "\xE2\x82"; // exactly the first store's size
    u.Aggiungi(prima.data(), static_cast<qsizetype>(prima.size()));
    EXPECT_EQ(u.Leggi(0, QString()), QString(16382, u'a'));
    const std::string seguito = "\xAC" + std::string(1000, 'b');
    u.Aggiungi(seguito.data(), static_cast<qsizetype>(seguito.size()));
    const std::string grande(30000, 'c');
    u.Aggiungi(grande.data(), static_cast<qsizetype>(grande.size()));
    EXPECT_TRUE(u.Leggi(0, QString()) == QString::fromUtf8("€") + QString(1000, u'b') + QString(30000, u'c'));
}

// A target whose characters lie on both sides of the store's end is found as a whole.
TEST(UscitaMcp, AttesaDiUnTestoSullaFineDellAnello)
{
    const QString finoA = QStringLiteral("root@nodo:~# ");
    struct Caso {
        const char* nome;
        std::vector<std::string> pezzi; // the target, as it arrives while the reader waits
    };
    const Caso casi[] = {
        {"la fine fra due pezzi", {"root@", "nodo:~# "}},
        {"la fine dentro un pezzo", {"root@no", "do:~# "}},
        {"un pezzo solo", {"root@nodo:~# "}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        UscitaMcp u;
        Manda(u, std::string(static_cast<size_t>(UscitaMcp::Massimo) - 5, 'a'), 4096);
        auto letto = std::async(std::launch::async, [&] { return u.Leggi(Lungo, finoA); });
        for (const std::string& p : caso.pezzi) {
            std::this_thread::sleep_for(5ms);
            EXPECT_NE(letto.wait_for(0ms), std::future_status::ready) << "returned before the target was whole";
            u.Aggiungi(p.data(), static_cast<qsizetype>(p.size()));
        }
        ASSERT_EQ(letto.wait_for(Guardia), std::future_status::ready);
        const QString testo = letto.get();
        EXPECT_EQ(testo.size(), UscitaMcp::Massimo);
        EXPECT_TRUE(testo.endsWith(QStringLiteral("aaaaa") + finoA));
    }
}

namespace {

UscitaMcp::Lettura Per(std::uint64_t cliente, int attesaMs = 0, const QString& finoA = {})
{
    UscitaMcp::Lettura lettura;
    lettura.Cliente = cliente;
    lettura.AttesaMs = attesaMs;
    lettura.FinoA = finoA;
    return lettura;
}

void Metti(UscitaMcp& u, const std::string& testo)
{
    u.Aggiungi(testo.data(), static_cast<qsizetype>(testo.size()));
}

} // namespace

// Every control sequence goes with its payload; backspace and CR redraws leave the line as last shown.
TEST(UscitaMcp, TestoPulitoComeLoLasciaIlTerminale)
{
    struct Caso {
        const char* nome;
        const char* dentro;
        const char* fuori;
    };
    const Caso casi[] = {
        {"insieme di caratteri", "\x1B(Bok\x1B)0!", "ok!"},
        {"tastierino", "\x1B=a\x1B>b", "ab"},
        {"salva e ripristina il cursore", "\x1B" "7x\x1B" "8y", "xy"},
        {"BEL e NUL", "a\x07" "b" "\0" "c", "abc"},
        {"backspace", "abc\b\b\bxyz", "xyz"},
        {"cancella con backspace e spazio", "ls -l\b \b\b \b", "ls"},
        {"DCS", "a\x1BPq#0;2;0;0;0#0~~@@\x1B\\b", "ab"},
        {"OSC con BEL", "\x1B]8;;http://x\x07link\x1B]8;;\x07", "link"},
        {"APC e PM", "\x1B_Gf=24;AAAA\x1B\\x\x1B^segreto\x1B\\y", "xy"},
        {"barra di avanzamento", "  0%\r 50%\r100%\nfatto\n", "100%\nfatto\n"},
        {"ridisegno con cancella riga", "scarico 1000 file\r\x1B[Kfatto\n", "fatto\n"},
        {"CR LF resta una riga", "uno\r\ndue\r\n", "uno\ndue\n"},
        {"C1 in UTF-8", "a\xC2\x9B" "31mb\xC2\x9D" "0;t\xC2\x9C" "c", "abc"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        const std::string dentro(caso.dentro, caso.nome == std::string("BEL e NUL") ? 7 : std::strlen(caso.dentro));
        EXPECT_EQ(UscitaMcp::Pulito(QString::fromUtf8(dentro.data(), static_cast<qsizetype>(dentro.size()))),
                  QString::fromUtf8(caso.fuori));
    }

    // A full-screen program: mostly cursor positioning, or the alternate screen.
    std::string schermo;
    for (int r = 1; r <= 24; ++r)
        schermo += "\x1B[" + std::to_string(r) + ";1H~";
    bool tutto = false;
    UscitaMcp::Pulito(QString::fromStdString(schermo), nullptr, &tutto);
    EXPECT_TRUE(tutto);
    UscitaMcp::Pulito(QStringLiteral("\x1B[?1049h\x1B[Hmenu"), nullptr, &tutto);
    EXPECT_TRUE(tutto);
    UscitaMcp::Pulito(QStringLiteral("\x1B[32mtotal 8\x1B[0m\r\ndrwx 2 a b 4096 .\r\n"), nullptr, &tutto);
    EXPECT_FALSE(tutto);

    // Through a read: said so in the answer.
    UscitaMcp u;
    Metti(u, schermo);
    const UscitaMcp::Lettura lettura = Per(1);
    bool errore = true;
    EXPECT_TRUE(UscitaMcp::PerAssistente(u.Leggi(lettura), lettura, 1, 20000, errore)
                    .endsWith(QStringLiteral("[programma a tutto schermo: usa leggi_schermo]")));
    EXPECT_FALSE(errore);

    // A sequence cut by the end of what came is read whole the next time, not as text.
    Metti(u, "a\x1B[3");
    EXPECT_EQ(u.Leggi(lettura).Testo, QStringLiteral("a"));
    Metti(u, "1mb");
    EXPECT_EQ(u.Leggi(lettura).Testo, QStringLiteral("b"));
}

// Each client reads from where it stopped: two waiting for the same prompt both get it, and a read of one
// takes nothing from the other.
TEST(UscitaMcp, UnaPosizioneDiLetturaPerCliente)
{
    UscitaMcp u;
    auto primo = std::async(std::launch::async, [&] { return u.Leggi(Per(1, Lungo, QStringLiteral("$ "))); });
    auto secondo = std::async(std::launch::async, [&] { return u.Leggi(Per(2, Lungo, QStringLiteral("$ "))); });
    std::this_thread::sleep_for(20ms);
    Metti(u, "benvenuto\r\nutente@nodo:~$ ");
    ASSERT_EQ(primo.wait_for(Guardia), std::future_status::ready);
    ASSERT_EQ(secondo.wait_for(Guardia), std::future_status::ready);
    EXPECT_EQ(primo.get().Testo, QStringLiteral("benvenuto\nutente@nodo:~$ "));
    const UscitaMcp::Letto letto = secondo.get();
    EXPECT_EQ(letto.Testo, QStringLiteral("benvenuto\nutente@nodo:~$ "));
    EXPECT_TRUE(letto.Trovato);
    EXPECT_EQ(u.Leggi(Per(1)).Testo, QString());
    Metti(u, "ls\r\n");
    EXPECT_EQ(u.Leggi(Per(1)).Testo, QStringLiteral("ls\n"));
    EXPECT_EQ(u.Leggi(Per(2)).Testo, QStringLiteral("ls\n"));
    // A client not seen before starts at the oldest text kept.
    EXPECT_EQ(u.Leggi(Per(3)).Testo, QStringLiteral("benvenuto\nutente@nodo:~$ ls\n"));

    // A prompt already read, or in the client's own echo before its send, does not end the next wait.
    Metti(u, "$ ");
    u.SegnaInvio(1);
    UscitaMcp::Lettura dopo = Per(1, Lungo, QStringLiteral("^\\$ $"));
    dopo.Regex = true;
    dopo.DopoInvio = true;
    auto attesa = std::async(std::launch::async, [&] { return u.Leggi(dopo); });
    EXPECT_EQ(attesa.wait_for(50ms), std::future_status::timeout);
    Metti(u, "echo $ \r\n$ \r\n$ ");
    ASSERT_EQ(attesa.wait_for(Guardia), std::future_status::ready);
    const UscitaMcp::Letto trovato = attesa.get();
    EXPECT_EQ(trovato.Testo, QStringLiteral("$ echo $ \n$ \n$ "));
    EXPECT_EQ(trovato.Inizio, 10); // the line that is only the prompt, not the echo
    UscitaMcp::Lettura errata = Per(1, 0, QStringLiteral("(["));
    errata.Regex = true;
    bool errore = false;
    EXPECT_TRUE(UscitaMcp::PerAssistente(u.Leggi(errata), errata, 4, 100, errore).startsWith(
        QStringLiteral("fino_a non e' un'espressione regolare valida: ")));
    EXPECT_TRUE(errore);
}

// da_inizio: everything still kept, oldest first, cut after massimo with the count of what follows; the
// read positions stay where they were.
TEST(UscitaMcp, DaInizioRileggeQuantoTenutoSenzaSpostareLaLettura)
{
    UscitaMcp u;
    Metti(u, "\x1b[1mprima\x1b[0m riga\r\nseconda riga\r\n");
    EXPECT_EQ(u.Leggi(Per(1)).Testo, QStringLiteral("prima riga\nseconda riga\n"));
    EXPECT_EQ(u.DaInizio(1000), QStringLiteral("prima riga\nseconda riga\n"));
    EXPECT_EQ(u.DaInizio(5), QStringLiteral("prima\n[\u2026 altri 19 caratteri dopo questi: leggi_uscita per i nuovi]"));
    EXPECT_EQ(u.Leggi(Per(1)).Testo, QString());
    Metti(u, "terza\r\n");
    EXPECT_EQ(u.Leggi(Per(1)).Testo, QStringLiteral("terza\n"));
}

// What a client missed is told: dropped from the capture, or beyond the characters a read may give.
TEST(UscitaMcp, PersiETagliatiDetti)
{
    UscitaMcp u;
    EXPECT_EQ(u.Leggi(Per(1)).Persi, 0);
    const std::string molti(2500000, 'x');
    Metti(u, molti);
    EXPECT_EQ(u.Leggi(Per(1)).Persi, 2500000 - UscitaMcp::Massimo);
    // Beyond the ring: what it dropped counts too.
    const std::string troppi(4000000, 'y');
    for (size_t i = 0; i < troppi.size(); i += 65536)
        Metti(u, troppi.substr(i, 65536));
    const UscitaMcp::Lettura lettura = Per(1);
    const UscitaMcp::Letto letto = u.Leggi(lettura);
    EXPECT_EQ(letto.Persi, 4000000 - UscitaMcp::Massimo);
    bool errore = true;
    const QString testo = UscitaMcp::PerAssistente(letto, lettura, 1, 20000, errore);
    EXPECT_FALSE(errore);
    EXPECT_TRUE(testo.startsWith(QStringLiteral("[persi %1 caratteri]\n[\u2026 %2 caratteri prima di questi: "
                                                "leggi_uscita con da_inizio o il registro]\n")
                                     .arg(4000000 - UscitaMcp::Massimo)
                                     .arg(UscitaMcp::Massimo - 20000)))
        << testo.left(200).toStdString();
    EXPECT_TRUE(testo.endsWith(QString(20000, u'y')));
    // Cleared on purpose is not lost.
    Metti(u, "abc");
    u.Svuota();
    Metti(u, "d");
    EXPECT_EQ(u.Leggi(Per(1)).Persi, 0);
    EXPECT_EQ(UscitaMcp::Limita(QStringLiteral("0123456789"), 4),
              QStringLiteral("[\u2026 6 caratteri prima di questi: leggi_uscita con da_inizio o il registro]\n6789"));
}

// A wait tells how it ended: its target not come, the connection closed meanwhile, or none to wait on.
TEST(UscitaMcp, AttesaCheDiceComeEFinita)
{
    UscitaMcp u;
    UscitaMcp::Lettura lettura = Per(1, 30, QStringLiteral("login:"));
    Metti(u, "Password: ");
    bool errore = true;
    EXPECT_EQ(UscitaMcp::PerAssistente(u.Leggi(lettura), lettura, 5, 20000, errore),
              QStringLiteral("Password: \n[fino_a non trovato in 30 ms]"));
    EXPECT_FALSE(errore);

    lettura.AttesaMs = Lungo;
    auto attesa = std::async(std::launch::async, [&] { return u.Leggi(lettura); });
    std::this_thread::sleep_for(20ms);
    Metti(u, "ultime parole");
    u.Scollegata(QStringLiteral("connessione chiusa dall'altro capo"));
    ASSERT_EQ(attesa.wait_for(Guardia), std::future_status::ready);
    const UscitaMcp::Letto chiusa = attesa.get();
    EXPECT_TRUE(chiusa.Chiusa);
    EXPECT_EQ(UscitaMcp::PerAssistente(chiusa, lettura, 5, 20000, errore),
              QStringLiteral("ultime parole\n[connessione chiusa: connessione chiusa dall'altro capo]"));
    EXPECT_TRUE(errore);

    // Not connected: at once, whatever the limit.
    auto subito = std::async(std::launch::async, [&] { return u.Leggi(lettura); });
    ASSERT_EQ(subito.wait_for(Guardia), std::future_status::ready);
    EXPECT_EQ(UscitaMcp::PerAssistente(subito.get(), lettura, 5, 20000, errore),
              QStringLiteral("(sessione 5 non connessa)\n[connessione chiusa: connessione chiusa dall'altro capo]"));
    EXPECT_TRUE(errore);
    u.Collegata();
    lettura.AttesaMs = 0;
    lettura.FinoA.clear();
    EXPECT_EQ(UscitaMcp::PerAssistente(u.Leggi(lettura), lettura, 5, 20000, errore),
              QStringLiteral("(niente di nuovo in 0 ms)"));
    EXPECT_FALSE(u.Ponte());
    u.Collegata(true);
    EXPECT_TRUE(u.Ponte());
}
