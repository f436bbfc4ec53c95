/*
 * Tests the downloader against a local server that can misstate lengths, stall, hang up or
 * redirect, and against file addresses. A table covers the outcomes of a whole download, each case
 * in a fresh folder that already holds an older target. The rule behind the checks is that a
 * target is replaced only by a complete and verified download, and that the ".parziale" file is
 * gone at the end either way. Separate tests cover progress reports, cancelling and a leftover
 * partial file. Callbacks may run on another thread, so what they record is read only after the
 * download has ended.
 */
#include "fonda/updates/FScaricamento.h"

#include "fonda/updates/FAnnullatoException.h"
#include "fonda/updates/FRichiestaWebException.h"
#include "fonda/updates/FRispostaInterrottaException.h"
#include "fonda/updates/FScaricamentoException.h"
#include "fonda/updates/FTempoScadutoException.h"

#include "ServerProva.h"
#include "support/TestFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include "StampaQString.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

using FONDA::FClienteWeb;
using FONDA::FScaricamento;
using Nivara::Test::RispostaProva;
using Nivara::Test::ServerProva;
using Nivara::Test::TestFolder;

namespace {

const std::string Dodici = "dodici byte!"; // the announced file: 12 bytes

QString Sha(const std::string& dati)
{
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString(dati), QCryptographicHash::Sha256).toHex());
}

RispostaProva Corpo(const std::string& corpo)
{
    RispostaProva r;
    r.corpo = corpo;
    return r;
}

// Records the progress reports of one download. The function handed out keeps a pointer to this
// object, so the object must outlive the download. The lock covers the writes; the tests read the
// vector directly after the result is in.
struct Avanzamenti {
    std::mutex mutex;
    std::vector<std::pair<qint64, std::optional<qint64>>> chiamate;
    FScaricamento::Avanzamento Funzione()
    {
        return [this](qint64 ricevuti, std::optional<qint64> totale) {
            const std::lock_guard<std::mutex> blocco(mutex);
            chiamate.emplace_back(ricevuti, totale);
        };
    }
};

// Short time limit: the stalled replies of these tests must end as failures, not hang.
FClienteWeb Client(std::chrono::milliseconds limite = std::chrono::milliseconds(20000))
{
    FClienteWeb client;
    client.Timeout = limite;
    return client;
}

TEST(FScaricamento, Esiti)
{
    // Rifiutato and Errato raise the same exception type. They differ in the status, which is the
    // HTTP code for the first and 0 for the second.
    enum Tipo { Riuscito, Rifiutato, Errato, TempoScaduto, Interrotto };
    ServerProva server;
    RispostaProva senzaLunghezza = Corpo(Dodici);
    senzaLunghezza.senzaLunghezza = true;
    RispostaProva annunciaDieci = Corpo(Dodici);
    annunciaDieci.lunghezzaDichiarata = 10;
    annunciaDieci.fermaDopo = 0; // the check must not wait for the body
    // Without a declared length, the excess can only be noticed while the body is being read.
    RispostaProva unoInPiu = Corpo(Dodici + "!" + std::string(100000, 'x'));
    unoInPiu.senzaLunghezza = true;
    unoInPiu.fermaDopo = 13; // one byte past the limit, then silence: the limit must trip at that block
    // The shortage shows only when the body ends, as no length was declared to compare beforehand.
    RispostaProva unoInMeno = Corpo(Dodici.substr(0, 11));
    unoInMeno.senzaLunghezza = true;
    RispostaProva ferma = Corpo(Dodici);
    // This reply falls silent after 5 bytes, and the next one closes the connection there. The
    // first must end as a time-out, the second as an interrupted reply.
    ferma.fermaDopo = 5;
    RispostaProva chiude = Corpo(Dodici);
    chiude.chiudiDopo = 5;
    RispostaProva vietato = Corpo("no");
    vietato.stato = 403;
    // The server's own wording must appear in the message, not the standard phrase for 403.
    vietato.motivo = "Vietato qui";

    server.Imposta("/giusto", Corpo(Dodici));
    server.Imposta("/senza-lunghezza", senzaLunghezza);
    server.Imposta("/annuncia-dieci", annunciaDieci);
    server.Imposta("/uno-in-piu", unoInPiu);
    server.Imposta("/uno-in-meno", unoInMeno);
    server.Imposta("/altro", Corpo("dodici byte?"));
    server.Imposta("/ferma", ferma);
    server.Imposta("/chiude", chiude);
    server.Imposta("/vietato", vietato);
    server.Rinvia("/vecchio", "/giusto");
    // Two redirects in a row: "/giro" leads to "/vecchio", which leads to "/giusto".
    server.Rinvia("/giro", "/vecchio");

    const QString shaGiusto = Sha(Dodici);
    // An empty sha or byte switches that check off, which is why "/altro" succeeds without them
    // and fails with them. A digest with spaces around it and in capitals is accepted, and the
    // error message quotes it trimmed and in small letters.
    const struct {
        const char* percorso;
        std::optional<QString> sha;
        std::optional<qint64> byte;
        Tipo tipo;
        int stato;
        QString coda; // the message after "scaricamento di " + address + ": "
        // Only the stalled reply shortens this, to 300 ms, so that its time-out comes quickly.
        std::chrono::milliseconds limite = std::chrono::milliseconds(20000);
    } casi[] = {
        {"/giusto", shaGiusto, 12, Riuscito, 0, {}},
        {"/senza-lunghezza", shaGiusto, 12, Riuscito, 0, {}},
        {"/giusto", " " + shaGiusto.toUpper() + " ", 12, Riuscito, 0, {}},
        {"/giro", shaGiusto, 12, Riuscito, 0, {}},
        {"/altro", std::nullopt, std::nullopt, Riuscito, 0, {}},
        {"/manca", shaGiusto, 12, Rifiutato, 404, "HTTP 404 Not Found"},
        {"/vietato", shaGiusto, 12, Rifiutato, 403, "HTTP 403 Vietato qui"},
        {"/annuncia-dieci", shaGiusto, 12, Errato, 0, "il server annuncia 10 byte invece di 12"},
        {"/uno-in-piu", shaGiusto, 12, Errato, 0, "piu' grande dei 12 byte attesi"},
        {"/uno-in-meno", shaGiusto, 12, Errato, 0, "arrivati 11 byte invece di 12"},
        {"/altro", " " + shaGiusto.toUpper(), 12, Errato, 0,
         "SHA-256 " + Sha("dodici byte?") + " invece di " + shaGiusto},
        {"/ferma", shaGiusto, 12, TempoScaduto, 0, {}, std::chrono::milliseconds(300)},
        {"/chiude", shaGiusto, 12, Interrotto, 0, {}},
    };

    for (const auto& c : casi) {
        SCOPED_TRACE(c.percorso);
        const TestFolder cartella;
        const QString destinazione = cartella.File("sotto/pacchetto.zip");
        const QUrl indirizzo = server.Url(c.percorso);
        QDir().mkpath(cartella.File("sotto"));
        // The old content shows what happened to the target: a success must replace it, and a
        // failure must leave it as it was.
        Nivara::Test::WriteAll(destinazione, "vecchio");
        Avanzamenti avanzamenti;

        // Wrapped in a lambda so that each branch can start the download itself and catch what
        // result() throws.
        auto scarica = [&] {
            return FScaricamento::ScaricaAsync(Client(c.limite), indirizzo, destinazione, c.sha, avanzamenti.Funzione(),
                                               {}, c.byte)
                .result();
        };
        const QString prefisso = "scaricamento di " + indirizzo.toString() + ": ";
        switch (c.tipo) {
        case Riuscito: {
            const QString sha = scarica();
            const QByteArray scritto = Nivara::Test::ReadAll(destinazione);
            // The returned digest is compared with the file as written, so it has to describe what
            // is really on disk.
            EXPECT_EQ(sha, Sha(scritto.toStdString()));
            EXPECT_EQ(scritto.size(), 12);
            ASSERT_FALSE(avanzamenti.chiamate.empty());
            EXPECT_EQ(avanzamenti.chiamate.front().first, 0);
            EXPECT_EQ(avanzamenti.chiamate.back().first, 12);
            // The declared length, or the expected size when the server declares none.
            for (const auto& chiamata : avanzamenti.chiamate)
                EXPECT_EQ(chiamata.second, std::optional<qint64>(12));
            break;
        }
        case Rifiutato:
        case Errato:
            try {
                scarica();
                ADD_FAILURE() << "accepted";
            } catch (const FONDA::FScaricamentoException& e) {
                EXPECT_EQ(e.Messaggio(), prefisso + c.coda);
                EXPECT_EQ(e.Stato(), c.stato);
            }
            break;
        case TempoScaduto:
            EXPECT_THROW(scarica(), FONDA::FTempoScadutoException);
            break;
        case Interrotto:
            EXPECT_THROW(scarica(), FONDA::FRispostaInterrottaException);
            break;
        }
        if (c.tipo != Riuscito) {
            EXPECT_EQ(Nivara::Test::ReadAll(destinazione), "vecchio");
        }
        EXPECT_FALSE(QFile::exists(destinazione + ".parziale"));
        // The folder must hold the target and nothing else, which would also reveal a temporary
        // file under another name.
        EXPECT_EQ(QDir(cartella.File("sotto")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList{"pacchetto.zip"});
    }
}

TEST(FScaricamento, AvanzamentoABlocchiEAnnullamento)
{
    ServerProva server;
    const std::string grande(300000, 'g');
    server.Imposta("/grande", Corpo(grande));
    const TestFolder cartella;

    // Blocks of at most 64 KiB, counted up to the size, the total the declared length.
    Avanzamenti avanzamenti;
    FScaricamento::Scarica(Client(), server.Url("/grande"), cartella.File("g"), Sha(grande), avanzamenti.Funzione());
    // 300000 bytes in blocks of up to 65536 need at least 5 blocks (4 make 262144), and the
    // opening report of 0 makes 6.
    ASSERT_GE(avanzamenti.chiamate.size(), 6U);
    // Starting at -1 lets the opening report of 0 pass as an increase; the max below then measures
    // the first block from 0 and not from -1.
    qint64 prima = -1;
    for (const auto& [ricevuti, totale] : avanzamenti.chiamate) {
        EXPECT_GT(ricevuti, prima);
        EXPECT_LE(ricevuti - std::max<qint64>(prima, 0), FClienteWeb::BloccoLettura);
        EXPECT_EQ(totale, std::optional<qint64>(300000));
        prima = ricevuti;
    }
    EXPECT_EQ(prima, 300000);

    // Cancelled from its own first report: nothing is left, the target is never made.
    const FONDA::FAnnullamento annullamento;
    // No digest is given, so the failure can come only from the cancellation.
    EXPECT_THROW(FScaricamento::Scarica(Client(), server.Url("/grande"), cartella.File("h"), std::nullopt,
                                        [&](qint64, std::optional<qint64>) { annullamento.Annulla(); }, annullamento),
                 FONDA::FAnnullatoException);
    EXPECT_FALSE(QFile::exists(cartella.File("h")));
    EXPECT_FALSE(QFile::exists(cartella.File("h.parziale")));
}

TEST(FScaricamento, AnnullatoMentreIlServerTace)
{
    ServerProva server;
    RispostaProva ferma = Corpo(Dodici);
    // The server sends none of the body, so the download is left waiting for data when the
    // cancellation comes.
    ferma.fermaDopo = 0;
    server.Imposta("/ferma", ferma);
    const TestFolder cartella;
    const FONDA::FAnnullamento annullamento;
    std::promise<void> partito;
    // A promise can be set only once and a second set_value would throw, so later reports are
    // ignored.
    std::once_flag una;
    auto futuro = FScaricamento::ScaricaAsync(
        Client(std::chrono::milliseconds(120000)), server.Url("/ferma"), cartella.File("f"), std::nullopt,
        [&](qint64, std::optional<qint64>) { std::call_once(una, [&] { partito.set_value(); }); }, annullamento, 12);
    // Waiting for the first report ensures that the download is under way; otherwise this would
    // only test a request cancelled before it began.
    partito.get_future().wait();
    annullamento.Annulla();
    EXPECT_THROW(futuro.waitForFinished(), FONDA::FAnnullatoException);
    EXPECT_TRUE(QDir(cartella.Path()).isEmpty());
}

TEST(FScaricamento, IndirizzoFile)
{
    const TestFolder cartella;
    Nivara::Test::WriteAll(cartella.File("origine.bin"), QByteArray::fromStdString(Dodici));
    // A file address goes through the same checks of size and digest as a download from a server.
    const QUrl origine = QUrl::fromLocalFile(cartella.File("origine.bin"));
    EXPECT_EQ(FScaricamento::Scarica(Client(), origine, cartella.File("copia.bin"), Sha(Dodici), {}, {}, 12),
              Sha(Dodici));
    EXPECT_EQ(Nivara::Test::ReadAll(cartella.File("copia.bin")), QByteArray::fromStdString(Dodici));
    try {
        FScaricamento::Scarica(Client(), origine, cartella.File("corta.bin"), std::nullopt, {}, {}, 13);
        ADD_FAILURE() << "accepted";
    } catch (const FONDA::FScaricamentoException& e) {
        // The size is taken from the file and reported in the same words as a server's declared
        // length: 12 found, 13 expected.
        EXPECT_EQ(e.Messaggio(), "scaricamento di " + origine.toString() + ": il server annuncia 12 byte invece di 13");
    }
    EXPECT_THROW(FScaricamento::Scarica(Client(), QUrl::fromLocalFile(cartella.File("manca.bin")),
                                        cartella.File("manca-copia.bin")),
                 FONDA::FRichiestaWebException);
    // Neither the wrong size nor the missing source may leave a target or a partial file.
    EXPECT_EQ(QDir(cartella.Path()).entryList(QDir::Files), (QStringList{"copia.bin", "origine.bin"}));
}

TEST(FScaricamento, RiscriveUnaParzialeVecchia)
{
    ServerProva server;
    server.Imposta("/giusto", Corpo(Dodici));
    const TestFolder cartella;
    // The leftover is far longer than the 12 new bytes. If it were not emptied first, its tail
    // would stay after them and spoil the content.
    Nivara::Test::WriteAll(cartella.File("p.parziale"), QByteArray(50000, 'z'));
    EXPECT_EQ(FScaricamento::Scarica(Client(), server.Url("/giusto"), cartella.File("p"), Sha(Dodici), {}, {}, 12),
              Sha(Dodici));
    EXPECT_EQ(Nivara::Test::ReadAll(cartella.File("p")), QByteArray::fromStdString(Dodici));
    EXPECT_FALSE(QFile::exists(cartella.File("p.parziale")));
}

} // namespace
