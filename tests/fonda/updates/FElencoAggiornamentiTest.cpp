/*
 * Feeds JSON texts to the parser of update lists and checks what is kept, skipped or refused. No
 * network is involved: the address of the list is a constant that serves as the base for relative
 * package addresses. Two helpers build lists with one package from fragments of JSON, so that a
 * case can spoil one member and leave the others good. The tests separate three results: a list
 * that cannot be read gives no object at all, an unusable package is dropped from a list that
 * survives, and odd optional members count as absent.
 */
#include "fonda/updates/FElencoAggiornamenti.h"

#include "StampaQString.h"

#include <gtest/gtest.h>

using FONDA::FElencoAggiornamenti;

namespace {

// Relative addresses are resolved against its folder, "/download/ni-vara/".
const QUrl Elenco(QStringLiteral("https://esempio.it/download/ni-vara/aggiornamenti.json"));
const char* const Hash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A list with the one package given (member text in JSON, or empty for none).
QByteArray ConPacchetto(const std::string& membri)
{
    return QByteArray::fromStdString(R"({"versione":"1.2.3","pacchetti":[{)" + membri + "}]}");
}

// The values are raw JSON, so texts bring their own quotes; an empty value leaves the member out.
// For example, url "5" and byte "12" with the rest empty give "url":5,"byte":12.
std::string Membri(const std::string& url, const std::string& piattaforma, const std::string& sha,
                   const std::string& byte)
{
    std::string m;
    auto aggiungi = [&m](const char* nome, const std::string& valore) {
        if (valore.empty())
            return;
        // The comma goes in front of each member but the first one written, whichever members are
        // left out.
        if (!m.empty())
            m += ",";
        m += std::string("\"") + nome + "\":" + valore;
    };
    aggiungi("url", url);
    aggiungi("piattaforma", piattaforma);
    aggiungi("sha256", sha);
    aggiungi("byte", byte);
    return m;
}

// Good values for the four members; a case replaces one of them to show that this member alone
// decides the outcome.
const std::string UrlBuono = "\"https://esempio.it/x.zip\"";
const std::string PiattaformaBuona = "\"linux-x64\"";
const std::string ShaBuono = std::string("\"") + Hash + "\"";
const std::string ByteBuono = "12";

TEST(FElencoAggiornamenti, DocumentoIlleggibile)
{
    // The version is the one required member: it must be present, be a text and parse as a
    // version. A date given as a number is fatal here, whereas a text that is no date is merely
    // ignored in the next test.
    const char* casi[] = {
        "",
        "non json",
        R"({"versione":"1.2.3",})",                 // trailing comma
        "{\"versione\":\"1.2.3\" /* commento */}",  // comment
        R"(["versione","1.2.3"])",                  // not an object
        R"({})",
        R"({"versione":null})",
        R"({"versione":"1.a"})",
        R"({"versione":123})",
        R"({"versione":"1.2.3","data":20240501})",
        R"({"versione":"1.2.3","note":{"it":5}})",
        R"({"versione":"1.2.3","note":{"it":["a"]}})",
        R"({"versione":"1.2.3","pacchetti":[5]})",
        R"({"versione":"1.2.3","pacchetti":[null]})",
        "{\"versione\":\"1.2.3\xff\"}",             // not UTF-8
    };
    for (const char* json : casi)
        EXPECT_FALSE(FElencoAggiornamenti::Analizza(QByteArray(json), Elenco)) << json;
}

TEST(FElencoAggiornamenti, MembriFacoltativi)
{
    const auto minimo = FElencoAggiornamenti::Analizza(R"({"versione":"v1.2.3-rc.1"})", Elenco);
    ASSERT_TRUE(minimo);
    // The leading "v" is dropped, while the pre-release part stays.
    EXPECT_EQ(minimo->Versione.ToString(), "1.2.3-rc.1");
    EXPECT_FALSE(minimo->Data);
    EXPECT_TRUE(minimo->Note.isEmpty());
    EXPECT_TRUE(minimo->Pacchetti.isEmpty());

    // Kinds that are ignored rather than fatal.
    const auto strano = FElencoAggiornamenti::Analizza(
        R"({"versione":"1.2.3","data":"ieri","note":"testo","pacchetti":"nessuno","altro":[1,2]})", Elenco);
    // The version is good, so the list survives and each odd member ends up empty.
    ASSERT_TRUE(strano);
    EXPECT_FALSE(strano->Data);
    EXPECT_TRUE(strano->Note.isEmpty());
    EXPECT_TRUE(strano->Pacchetti.isEmpty());

    // An explicit null is read like a missing member, for the date as well as for a note.
    const auto nulla = FElencoAggiornamenti::Analizza(R"({"versione":"1.2.3","data":null,"note":{"it":null}})", Elenco);
    ASSERT_TRUE(nulla);
    EXPECT_FALSE(nulla->Data);
    EXPECT_EQ(nulla->NotePer("it"), QString());
}

TEST(FElencoAggiornamenti, DataInUtc)
{
    // An offset is converted and not just dropped: 10:00 at +02:00 is 08:00 UTC. Milliseconds are
    // kept, and the mail style of date is accepted besides ISO.
    const struct {
        const char* testo;
        const char* utc;
    } casi[] = {
        {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00Z"},
        {"2024-05-01T10:00:00.250Z", "2024-05-01T10:00:00.250Z"},
        {"Wed, 01 May 2024 10:00:00 +0000", "2024-05-01T10:00:00Z"},
    };
    for (const auto& c : casi) {
        const auto elenco = FElencoAggiornamenti::Analizza(
            QByteArray::fromStdString(std::string(R"({"versione":"1","data":")") + c.testo + "\"}"), Elenco);
        ASSERT_TRUE(elenco && elenco->Data) << c.testo;
        // Two QDateTime values are equal when they mean the same instant, so the equality below
        // would not notice a result left in another time zone.
        EXPECT_EQ(elenco->Data->timeSpec(), Qt::UTC) << c.testo;
        EXPECT_EQ(*elenco->Data, QDateTime::fromString(QString::fromLatin1(c.utc), Qt::ISODateWithMs)) << c.testo;
    }
}

TEST(FElencoAggiornamenti, PacchettiScartatiOIlleggibili)
{
    // Scartato means that the list is read but has no packages; Illeggibile means that there is no
    // list. In general a missing or unusable value drops the entry and a wrong JSON kind spoils
    // the list. Null differs by member: a null url only drops the entry, a null byte is fatal.
    enum Esito { Tenuto, Scartato, Illeggibile };
    const struct {
        const char* nome;
        std::string membri;
        Esito esito;
    } casi[] = {
        {"completo", Membri(UrlBuono, PiattaformaBuona, ShaBuono, ByteBuono), Tenuto},
        {"sha256 di 63", Membri(UrlBuono, PiattaformaBuona, "\"" + std::string(Hash).substr(1) + "\"", ByteBuono),
         Scartato},
        {"byte 0", Membri(UrlBuono, PiattaformaBuona, ShaBuono, "0"), Scartato},
        {"byte negativo", Membri(UrlBuono, PiattaformaBuona, ShaBuono, "-5"), Scartato},
        {"byte non intero", Membri(UrlBuono, PiattaformaBuona, ShaBuono, "12.5"), Scartato},
        {"byte oltre 64 bit", Membri(UrlBuono, PiattaformaBuona, ShaBuono, "99999999999999999999"), Scartato},
        {"byte 2^63", Membri(UrlBuono, PiattaformaBuona, ShaBuono, "9223372036854775808"), Scartato},
        {"url ftp", Membri("\"ftp://esempio.it/x.zip\"", PiattaformaBuona, ShaBuono, ByteBuono), Scartato},
        {"url vuoto", Membri("\"\"", PiattaformaBuona, ShaBuono, ByteBuono), Scartato},
        {"url mancante", Membri("", PiattaformaBuona, ShaBuono, ByteBuono), Scartato},
        {"url null", Membri("null", PiattaformaBuona, ShaBuono, ByteBuono), Scartato},
        {"piattaforma mancante", Membri(UrlBuono, "", ShaBuono, ByteBuono), Scartato},
        {"sha256 mancante", Membri(UrlBuono, PiattaformaBuona, "", ByteBuono), Scartato},
        {"byte mancante", Membri(UrlBuono, PiattaformaBuona, ShaBuono, ""), Scartato},
        {"byte come testo", Membri(UrlBuono, PiattaformaBuona, ShaBuono, "\"12\""), Illeggibile},
        {"byte null", Membri(UrlBuono, PiattaformaBuona, ShaBuono, "null"), Illeggibile},
        {"url numero", Membri("5", PiattaformaBuona, ShaBuono, ByteBuono), Illeggibile},
        {"piattaforma booleana", Membri(UrlBuono, "true", ShaBuono, ByteBuono), Illeggibile},
        {"sha256 lista", Membri(UrlBuono, PiattaformaBuona, "[1]", ByteBuono), Illeggibile},
        // The wrong kind spoils the list even where the entry would be skipped anyway.
        {"tipo sbagliato e byte 0", Membri(UrlBuono, "{}", ShaBuono, "0"), Illeggibile},
    };
    for (const auto& c : casi) {
        const auto elenco = FElencoAggiornamenti::Analizza(ConPacchetto(c.membri), Elenco);
        if (c.esito == Illeggibile) {
            EXPECT_FALSE(elenco) << c.nome;
            // There is no list to look into, so the checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(elenco) << c.nome;
        // One package goes in, so the count is 1 if it was kept and 0 if it was dropped.
        EXPECT_EQ(elenco->Pacchetti.size(), c.esito == Tenuto ? 1 : 0) << c.nome;
    }
}

TEST(FElencoAggiornamenti, IndirizziEScelta)
{
    // The digest is given in capitals and must come out in small letters, as the comparison with
    // Hash shows.
    const std::string upper = "\"" + QString::fromLatin1(Hash).toUpper().toStdString() + "\"";
    const QByteArray json = QByteArray::fromStdString(
        R"({"versione":"2.0.0","pacchetti":[)"
        "{" + Membri("\"pacchetti/x.zip\"", "\"Win-X64\"", upper, "1") + "},"
        "{" + Membri("\"https://altro.it/y.exe\"", "\"win-x64\"", ShaBuono, "2") + "},"
        "{" + Membri("\"../z.tar.gz\"", "\"linux-x64\"", ShaBuono, "9223372036854775807") + "},"
        "{" + Membri("\"file:///opt/p.zip\"", "\"osx-arm64\"", ShaBuono, "3") + "}"
        "]}");
    const auto elenco = FElencoAggiornamenti::Analizza(json, Elenco);
    ASSERT_TRUE(elenco);
    ASSERT_EQ(elenco->Pacchetti.size(), 4);
    EXPECT_EQ(elenco->Pacchetti[0].Indirizzo.toString(), "https://esempio.it/download/ni-vara/pacchetti/x.zip");
    EXPECT_EQ(elenco->Pacchetti[0].Sha256, QString::fromLatin1(Hash));
    // "../" climbs from "/download/ni-vara/" to "/download/".
    EXPECT_EQ(elenco->Pacchetti[2].Indirizzo.toString(), "https://esempio.it/download/z.tar.gz");
    // This is 2^63 - 1, the largest size that fits; the table above drops 2^63.
    EXPECT_EQ(elenco->Pacchetti[2].Byte, 9223372036854775807LL);
    EXPECT_EQ(elenco->Pacchetti[3].Indirizzo.toString(), "file:///opt/p.zip");

    // The first in list order, ignoring case.
    const auto win = elenco->Per("WIN-x64");
    ASSERT_TRUE(win);
    // Two packages match "WIN-x64"; their sizes, 1 and 2, tell which one was returned. The
    // platform keeps the spelling it has in the list.
    EXPECT_EQ(win->Byte, 1);
    EXPECT_EQ(win->Piattaforma, "Win-X64");
    EXPECT_FALSE(elenco->Per("linux-arm64"));
}

TEST(FElencoAggiornamenti, NotePer)
{
    // The language asked for comes first, then English, then Italian. With none of them the result
    // is empty: a French note alone is not offered to a German reader. Case is ignored both in the
    // keys, as in "DE", and in the language asked for, as in "IT".
    const struct {
        const char* note;
        const char* lingua;
        const char* attese;
    } casi[] = {
        {R"({"it":"ciao"})", "de", "ciao"},
        {R"({"it":"ciao","EN":"hello"})", "de", "hello"},
        {R"({"it":"ciao","en":"hello","DE":"hallo"})", "de", "hallo"},
        {R"({"fr":"salut"})", "de", ""},
        {R"({"it":"ciao","en":"hello"})", "IT", "ciao"},
    };
    for (const auto& c : casi) {
        const auto elenco = FElencoAggiornamenti::Analizza(
            QByteArray::fromStdString(std::string(R"({"versione":"1","note":)") + c.note + "}"), Elenco);
        ASSERT_TRUE(elenco) << c.note;
        EXPECT_EQ(elenco->NotePer(QString::fromLatin1(c.lingua)), QString::fromUtf8(c.attese)) << c.note;
    }
}

} // namespace
