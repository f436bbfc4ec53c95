/*
 * Tests the update steps against a local test server: reading a signed list, downloading a package
 * and choosing the private folder it goes to. List cases run from a table in which an enum names
 * the expected outcome, and the type of exception that arrives must agree with it. The server's
 * replies are registered before the requests that need them, and paths left unregistered serve as
 * the 404 cases. The keys are made during the test, so the matching public key is handed to each
 * read. The remaining tests cover file digests and the values fixed by the build.
 */
#include "fonda/updates/FAggiornamento.h"

#include "fonda/updates/FAggiornamentoException.h"
#include "fonda/updates/FAnnullatoException.h"
#include "fonda/updates/FCartellaPrivata.h"
#include "fonda/updates/FFileException.h"
#include "fonda/updates/FRichiestaWebException.h"

#include "ChiaveProva.h"
#include "ServerProva.h"
#include "support/TestFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "StampaQString.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <vector>

using FONDA::FAggiornamento;
using FONDA::FClienteWeb;
using Nivara::Test::ChiaveProva;
using Nivara::Test::RispostaProva;
using Nivara::Test::ServerProva;
using Nivara::Test::TestFolder;

namespace {

RispostaProva Corpo(const QByteArray& corpo)
{
    RispostaProva r;
    r.corpo = corpo.toStdString();
    return r;
}

QString Sha(const QByteArray& dati)
{
    return QString::fromLatin1(QCryptographicHash::hash(dati, QCryptographicHash::Sha256).toHex());
}

FClienteWeb Client()
{
    FClienteWeb client;
    client.Timeout = std::chrono::milliseconds(20000);
    return client;
}

TEST(FAggiornamento, LeggiElenco)
{
    enum Esito { Letto, FirmaNonValida, Illeggibile, Http404, Irraggiungibile };
    // Lists are checked against the first key; the second one only signs the list that must be
    // refused.
    const ChiaveProva chiave;
    const ChiaveProva altra;
    ServerProva server;
    const QByteArray lista =
        R"({"versione":"1.3.0","note":{"it":"novita'"},"pacchetti":[{"url":"pacchetti/n.zip","piattaforma":"linux-x64",)"
        R"("sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","byte":7}]})";
    // This text is signed correctly but "uno" is no version, so the case gets past the signature
    // and fails on the content.
    const QByteArray illeggibile = "{\"versione\":\"uno\"}";

    // Served and signed bytes are separate arguments, so that a case can make them differ. The
    // signature goes to the same path plus ".sig", with a line end that the reader has to
    // tolerate.
    auto pubblica = [&](const std::string& nome, const QByteArray& servito, const QByteArray& firmato,
                        const ChiaveProva& chi) {
        server.Imposta(nome, Corpo(servito));
        server.Imposta(nome + ".sig", Corpo(chi.Firma(firmato).toLatin1() + "\n"));
    };
    pubblica("/buono.json", lista, lista, chiave);
    // One space more than what was signed: the same JSON, other bytes.
    pubblica("/toccato.json", QByteArray(lista).insert(1, ' '), lista, chiave);
    pubblica("/altra-chiave.json", lista, lista, altra);
    pubblica("/illeggibile.json", illeggibile, illeggibile, chiave);
    // No signature is registered here, so the list arrives and the 404 comes from the request for
    // the ".sig".
    server.Imposta("/senza-firma.json", Corpo(lista));
    server.Imposta("/firma-corta.json", Corpo(lista));
    // Valid Base64, but of 63 bytes, where r and s of a P-256 key take 64.
    server.Imposta("/firma-corta.json.sig", Corpo(QByteArray(63, 'a').toBase64()));
    // The signature is registered under the address first asked for, not under the redirect's
    // target. That also keeps the later count of requests for "/buono.json.sig" at 1.
    server.Rinvia("/rinviato.json", "/buono.json");
    server.Imposta("/rinviato.json.sig", Corpo(chiave.Firma(lista).toLatin1()));

    // Nothing answers at this port, so the failure comes before there is any HTTP status.
    const QUrl chiuso(QStringLiteral("http://127.0.0.1:%1/x.json").arg(Nivara::Test::PortaChiusa()));
    const struct {
        QUrl indirizzo;
        Esito esito;
    } casi[] = {
        {server.Url("/buono.json"), Letto},
        {server.Url("/rinviato.json"), Letto},
        {server.Url("/toccato.json"), FirmaNonValida},
        {server.Url("/altra-chiave.json"), FirmaNonValida},
        {server.Url("/firma-corta.json"), FirmaNonValida},
        {server.Url("/illeggibile.json"), Illeggibile},
        {server.Url("/senza-firma.json"), Http404},
        {server.Url("/manca.json"), Http404},
        {chiuso, Irraggiungibile},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.indirizzo.toString().toStdString());
        FClienteWeb client = Client();
        client.UserAgent = FAggiornamento::UserAgent("1.2.0");
        auto futuro = FAggiornamento::LeggiElencoAsync(client, c.indirizzo, chiave.Pubblica());
        try {
            const FONDA::FElencoAggiornamenti elenco = futuro.result();
            // Reaching this line in a case that should fail is itself an error, so the expected
            // outcome is checked before the content.
            ASSERT_EQ(c.esito, Letto);
            EXPECT_EQ(elenco.Versione.ToString(), "1.3.0");
            EXPECT_EQ(elenco.NotePer("it"), "novita'");
            ASSERT_EQ(elenco.Pacchetti.size(), 1);
            // Relative to the address the list was asked at, not where a redirect led.
            EXPECT_EQ(elenco.Pacchetti[0].Indirizzo, c.indirizzo.resolved(QUrl("pacchetti/n.zip")));
            EXPECT_EQ(server.UltimoUserAgent(), "NIVARA/1.2.0 (" + FAggiornamento::Piattaforma().toStdString() + ")");
        } catch (const FONDA::FAggiornamentoException& e) {
            // The "?" matches no real message, so this exception fails the test in a case that
            // expected any other outcome.
            EXPECT_EQ(e.Messaggio(), c.esito == FirmaNonValida ? "firma dell'elenco degli aggiornamenti non valida"
                                     : c.esito == Illeggibile  ? "elenco degli aggiornamenti illeggibile"
                                                               : "?");
        } catch (const FONDA::FRichiestaWebException& e) {
            // A status of 0 stands for a request that got no HTTP reply at all.
            EXPECT_EQ(e.Stato(), c.esito == Http404 ? 404 : 0) << e.what();
            EXPECT_TRUE(c.esito == Http404 || c.esito == Irraggiungibile) << e.what();
            if (c.esito == Irraggiungibile) {
                // Only the start of the message is fixed; the reason after the colon is left open.
                EXPECT_TRUE(e.Messaggio().startsWith("richiesta di " + c.indirizzo.toString() + ": ")) << e.what();
            }
        }
    }
    // The signature is asked for only after the list arrived, and only once.
    EXPECT_EQ(server.Richieste("/buono.json.sig"), 1);
    // The list itself was a 404, so there was nothing whose signature could be wanted.
    EXPECT_EQ(server.Richieste("/manca.json.sig"), 0);

    const FONDA::FAnnullamento annullato;
    // Cancelled before the call starts: even a good address must then give the cancellation
    // exception and not a list.
    annullato.Annulla();
    EXPECT_THROW(FAggiornamento::LeggiElenco(Client(), server.Url("/buono.json"), chiave.Pubblica(), annullato),
                 FONDA::FAnnullatoException);
}

TEST(FAggiornamento, ScaricaPacchetto)
{
    ServerProva server;
    const QByteArray contenuto(100000, 'p');
    server.Imposta("/p.zip", Corpo(contenuto));
    // One byte changes at offset 500 and the size stays 100000, so only the digest can tell the
    // two files apart.
    server.Imposta("/diverso.zip", Corpo(QByteArray(contenuto).replace(500, 1, "q")));
    const TestFolder cartella;

    // Whatever the path, the package announces the digest and size of the right content; only the
    // served bytes decide the outcome.
    auto pacchetto = [&](const std::string& percorso) {
        FONDA::FPacchettoAggiornamento p;
        p.Piattaforma = "linux-x64";
        p.Indirizzo = server.Url(percorso);
        p.Sha256 = Sha(contenuto);
        p.Byte = contenuto.size();
        return p;
    };

    // The callback may run on another thread, hence the lock. The vector is read without it below,
    // once waitForFinished has returned.
    std::mutex mutex;
    std::vector<qint64> byte;
    FAggiornamento::ScaricaAsync(Client(), pacchetto("/p.zip"), cartella.File("p.zip"), [&](qint64 ricevuti) {
        const std::lock_guard<std::mutex> blocco(mutex);
        byte.push_back(ricevuti);
    }).waitForFinished();
    EXPECT_EQ(Nivara::Test::ReadAll(cartella.File("p.zip")), contenuto);
    ASSERT_FALSE(byte.empty());
    // Progress opens with a report of 0 before any data and closes with the full size.
    EXPECT_EQ(byte.front(), 0);
    EXPECT_EQ(byte.back(), contenuto.size());

    const QString diverso = server.Url("/diverso.zip").toString();
    try {
        FAggiornamento::Scarica(Client(), pacchetto("/diverso.zip"), cartella.File("d.zip"));
        ADD_FAILURE() << "accepted";
    } catch (const FONDA::FAggiornamentoException& e) {
        // A mismatch is turned into an update exception whose message holds the download's own
        // text, with the digest found before the one announced.
        EXPECT_EQ(e.Messaggio(), "pacchetto diverso da quello annunciato: scaricamento di " + diverso + ": SHA-256 "
                                     + Sha(QByteArray(contenuto).replace(500, 1, "q")) + " invece di "
                                     + Sha(contenuto));
        EXPECT_TRUE(e.Interna());
    }
    const QString manca = server.Url("/manca.zip").toString();
    try {
        // The exception of the asynchronous form surfaces at waitForFinished. An HTTP error keeps
        // its own type here, unlike the digest mismatch above.
        FAggiornamento::ScaricaAsync(Client(), pacchetto("/manca.zip"), cartella.File("m.zip")).waitForFinished();
        ADD_FAILURE() << "accepted";
    } catch (const FONDA::FRichiestaWebException& e) {
        EXPECT_EQ(e.Stato(), 404);
        EXPECT_EQ(e.Messaggio(), "scaricamento di " + manca + ": HTTP 404 Not Found");
    }
    // Neither failed download may leave its target or a partial file behind.
    EXPECT_EQ(QDir(cartella.Path()).entryList(QDir::Files), QStringList{"p.zip"});
}

TEST(FAggiornamento, Sha256DiUnFile)
{
    const TestFolder cartella;
    const QByteArray grande = QByteArray(10000, 'a') + "fine";
    // The digests of the empty input and of "abc" are well-known constants, so they check the
    // result independently of Qt; the larger file is compared with Qt's own digest.
    const struct {
        const char* nome;
        QByteArray dati;
        QString atteso;
    } casi[] = {
        {"vuoto", QByteArray(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"grande", grande, Sha(grande)},
    };
    for (const auto& c : casi) {
        Nivara::Test::WriteAll(cartella.File(c.nome), c.dati);
        EXPECT_EQ(FAggiornamento::Sha256(cartella.File(c.nome)), c.atteso) << c.nome;
    }
    EXPECT_THROW(FAggiornamento::Sha256(cartella.File("assente")), FONDA::FFileException);
}

// The package folder follows XDG_CACHE_HOME; the variable is put back afterwards.
class CartellaPacchetti : public testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied into a string, because the pointer from getenv may no longer be
        // valid after setenv.
        if (const char* vecchio = std::getenv("XDG_CACHE_HOME"))
            vecchio_ = vecchio;
        setenv("XDG_CACHE_HOME", QFile::encodeName(cache_.Path()).constData(), 1);
    }
    void TearDown() override
    {
        // A variable that was not set is removed again, which is not the same as leaving it empty.
        if (vecchio_)
            setenv("XDG_CACHE_HOME", vecchio_->c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }
    static unsigned Modo(const QString& percorso)
    {
        // lstat looks at a link itself and not at its target. The zeroed struct makes a missing
        // path give mode 0, which matches none of the expected modes.
        struct stat info {};
        ::lstat(QFile::encodeName(percorso).constData(), &info);
        return info.st_mode & 07777;
    }

    TestFolder cache_;
    std::optional<std::string> vecchio_;
};

TEST_F(CartellaPacchetti, PrivataPerUtente)
{
    const QString radice = cache_.Path() + "/NIVARA_aggiornamenti";
    const QString cartella = FAggiornamento::CartellaPacchetti("1.3.0");
    EXPECT_EQ(cartella, radice + "/1.3.0");
    // Both levels are checked, since the root folder is created along with the version folder.
    EXPECT_EQ(Modo(radice), 0700U);
    EXPECT_EQ(Modo(cartella), 0700U);

    // A folder left open to others is closed again.
    ::chmod(QFile::encodeName(cartella).constData(), 0777);
    EXPECT_EQ(FAggiornamento::CartellaPacchetti("1.3.0"), cartella);
    EXPECT_EQ(Modo(cartella), 0700U);

    // Names from the list cannot climb out of the folder.
    FONDA::FPacchettoAggiornamento p;
    // The encoded slashes count as separators, so only "x.exe" is left of the name. In the version
    // each slash becomes an underscore: "1.3.0-a/../../b" gives "1.3.0-a_.._.._b".
    p.Indirizzo = QUrl("https://esempio.it/a/..%2F..%2Fx.exe");
    EXPECT_EQ(FAggiornamento::PercorsoPacchetto(p, "1.3.0-a/../../b"), radice + "/1.3.0-a_.._.._b/x.exe");
    // An address without a file name falls back to "pacchetto", and so does one ending in "..".
    p.Indirizzo = QUrl("https://esempio.it/");
    EXPECT_EQ(FAggiornamento::PercorsoPacchetto(p, "1.3.0"), cartella + "/pacchetto");
    p.Indirizzo = QUrl("https://esempio.it/..");
    EXPECT_EQ(FAggiornamento::PercorsoPacchetto(p, "1.3.0"), cartella + "/pacchetto");
    // The decoded space and the accented letter each become one underscore.
    p.Indirizzo = QUrl("https://esempio.it/NIVARA%20Setup%C3%A8.exe");
    EXPECT_EQ(FAggiornamento::PercorsoPacchetto(p, "1.3.0"), cartella + "/NIVARA_Setup_.exe");

    // A link put where the version folder goes is refused, not followed.
    const TestFolder altrove;
    ::chmod(QFile::encodeName(altrove.Path()).constData(), 0755);
    // The name 2.0.0 has not been used before in this test, so the link can take the place of the
    // folder.
    ASSERT_TRUE(QFile::link(altrove.Path(), radice + "/2.0.0"));
    EXPECT_THROW(FAggiornamento::CartellaPacchetti("2.0.0"), FONDA::FFileException);
    // Had the link been followed, closing the folder would have turned 0755 into 0700.
    EXPECT_EQ(Modo(altrove.Path()), 0755U);
}

TEST(FAggiornamento, ImpostazioniDellaBuild)
{
    // The word depends on the machine the test is built for, so it only has to be one of the known
    // ones.
    const QStringList parole = {"linux-x64", "linux-arm64", "win-x64", "win-arm64", "osx-x64", "osx-arm64"};
    EXPECT_TRUE(parole.contains(FAggiornamento::Piattaforma())) << FAggiornamento::Piattaforma().toStdString();
    EXPECT_EQ(FAggiornamento::UserAgent("1.2.0"), "NIVARA/1.2.0 (" + FAggiornamento::Piattaforma() + ")");
    EXPECT_EQ(FAggiornamento::IndirizzoElencoPredefinito().scheme(), "https");
    EXPECT_EQ(FAggiornamento::IndirizzoElencoPredefinito().path(), "/download/ni-vara/aggiornamenti.json");
    EXPECT_EQ(FAggiornamento::PaginaDownload().path(), "/download.html");
    EXPECT_EQ(FAggiornamento::PaginaDownload().fragment(), "ni-vara");
}

} // namespace
