#include "updates/flow/AggiornamentiConsole.h"

#include "fonda/updates/FAggiornamento.h"
#include "fui/log/FLog.h"
#include "SitoProva.h"
#include "StampaQString.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

using Nivara::Aggiornamenti;
using Nivara::AggiornamentiConsole;
using Nivara::AmbienteAggiornamenti;
using Nivara::Test::ChiaveProva;
using Nivara::Test::RispostaProva;
using Nivara::Test::SitoProva;

namespace {

// What the console mode wrote and returned.
struct Corsa {
    // Split at the newlines, without the empty piece after the last one; index 0 is the heading
    // line.
    QStringList righe;
    // The cases expect 0 or 1, so -1 can't pass for a result.
    int uscita = -1;
};

Corsa Esegui(const Aggiornamenti& aggiornamenti, bool scarica)
{
    // Takes the place of the standard output; fclose removes the file.
    std::FILE* uscita = std::tmpfile();
    Corsa corsa;
    corsa.uscita = AggiornamentiConsole::Esegui(aggiornamenti, scarica, uscita);
    // The stream was last written to, so it must be repositioned before it is read; rewind also
    // flushes what is still buffered.
    std::rewind(uscita);
    QByteArray testo;
    char blocco[4096];
    for (size_t n; (n = std::fread(blocco, 1, sizeof blocco, uscita)) > 0;)
        testo.append(blocco, static_cast<qsizetype>(n));
    std::fclose(uscita);
    // "a\nb\n" splits into "a", "b" and an empty piece, which removeLast drops. Without the final
    // newline it would drop real text, hence the check. Empty output ends as an empty list, which
    // the caller's size assertion stops before indexing.
    EXPECT_TRUE(testo.endsWith('\n'));
    corsa.righe = QString::fromUtf8(testo).split(u'\n');
    corsa.righe.removeLast();
    return corsa;
}

// Every outcome of the console mode against a real site: its lines, its exit status, what it leaves behind.
TEST(AggiornamentiConsole, OgniEsito)
{
    SitoProva sito;
    NIVARA_SALTA_SENZA_CONTROLLO();
    const ChiaveProva altraChiave;
    const QByteArray programma = "#!/bin/sh\necho installatore\n";
    const QString avvisoLinux = AmbienteAggiornamenti::NonInstallabileDiQuestaBuild().value_or(QString());

    struct Caso {
        const char* nome;
        std::function<void(SitoProva&)> prepara; // publishes the list at the case's own path
        bool installabile;
        bool scarica;
        QStringList righe; // after the first; {elenco}, {pacchetto}, {cartella} are filled in; "…" at the end: prefix
        int uscita;
    };
    const auto pacchetto = [&](SitoProva& s, const QByteArray* annunciato = nullptr) {
        return s.Pacchetto("/download/pacchetti/nivara-1.3.0.run", programma, "linux-x64", annunciato);
    };
    const QByteArray altro = "#!/bin/sh\necho installatorE\n"; // same size, other bytes
    const Caso casi[] = {
        {"stessa", [](SitoProva& s) { s.Pubblica(SitoProva::Lista("1.2.0")); }, true, true,
         {"esito: Aggiornato, sul sito 1.2.0"}, 0},
        {"piu_vecchia", [](SitoProva& s) { s.Pubblica(SitoProva::Lista("v1.1.9")); }, true, true,
         {"esito: Aggiornato, sul sito 1.1.9"}, 0},
        {"anteprima_della_stessa", [](SitoProva& s) { s.Pubblica(SitoProva::Lista("1.2.0-rc.1")); }, true, true,
         {"esito: Aggiornato, sul sito 1.2.0-rc.1"}, 0},
        {"nuova_non_installabile", [&](SitoProva& s) { s.Pubblica(SitoProva::Lista("1.3.0", {pacchetto(s)})); },
         false, true, {"esito: SoloAvviso, sul sito 1.3.0", "messaggio: " + avvisoLinux}, 0},
        {"nuova_senza_pacchetto",
         [&](SitoProva& s) {
             s.Pubblica(SitoProva::Lista("1.3.0", {s.Pacchetto("/w.exe", programma, "win-x64")}));
         },
         true, true,
         {"esito: SoloAvviso, sul sito 1.3.0", "messaggio: nella versione 1.3.0 non c'e' il pacchetto per linux-x64"},
         0},
        {"nuova_disponibile", [&](SitoProva& s) { s.Pubblica(SitoProva::Lista("1.3.0", {pacchetto(s)})); }, true,
         false, {"esito: Disponibile, sul sito 1.3.0"}, 0},
        {"nuova_scaricata", [&](SitoProva& s) { s.Pubblica(SitoProva::Lista("1.3.0", {pacchetto(s)})); }, true, true,
         {"esito: Pronto, sul sito 1.3.0", "installatore: {cartella}/nivara-1.3.0.run"}, 0},
        {"firma_di_un_altra_chiave",
         [&](SitoProva& s) { s.Pubblica(SitoProva::Lista("1.3.0", {pacchetto(s)}), &altraChiave); }, true, true,
         {"esito: Errore", "messaggio: firma dell'elenco degli aggiornamenti non valida"}, 1},
        {"firma_assente",
         [&](SitoProva& s) {
             RispostaProva r;
             r.corpo = SitoProva::Lista("1.3.0").toStdString();
             s.Server().Imposta("/firma_assente/aggiornamenti.json", r);
         },
         true, true, {"esito: Errore", "messaggio: sul sito non c'e' {elenco} (404)"}, 1},
        {"sito_in_errore",
         [&](SitoProva& s) {
             RispostaProva r;
             r.stato = 503;
             r.motivo = "Service Unavailable";
             s.Server().Imposta("/sito_in_errore/aggiornamenti.json", r);
         },
         true, true, {"esito: Errore", "messaggio: il sito risponde 503 ({elenco})"}, 1},
        {"illeggibile", [](SitoProva& s) { s.Pubblica("{\"versione\":\"uno\"}"); }, true, true,
         {"esito: Errore", "messaggio: elenco degli aggiornamenti illeggibile"}, 1},
        {"pacchetto_diverso",
         [&](SitoProva& s) {
             s.Pubblica(SitoProva::Lista(
                 "1.3.0", {s.Pacchetto("/download/pacchetti/nivara-1.3.0.run", altro, "linux-x64", &programma)}));
         },
         true, true,
         {"esito: Errore, sul sito 1.3.0",
          "messaggio: pacchetto diverso da quello annunciato: scaricamento di {pacchetto}: SHA-256 "
              + SitoProva::Sha(altro) + " invece di " + SitoProva::Sha(programma)},
         1},
        {"pacchetto_assente",
         [&](SitoProva& s) {
             QByteArray voce = pacchetto(s).replace("nivara-1.3.0.run", "manca.run");
             s.Pubblica(SitoProva::Lista("1.3.0", {voce}));
         },
         true, true, {"esito: Errore, sul sito 1.3.0", "messaggio: sul sito non c'e' {pacchetto} (404)"}, 1},
        {"sito_irraggiungibile",
         [](SitoProva& s) {
             setenv(Aggiornamenti::VariabileIndirizzo,
                    ("http://127.0.0.1:" + std::to_string(Nivara::Test::PortaChiusa()) + "/aggiornamenti.json").c_str(),
                    1);
             (void)s;
         },
         true, true, {"esito: Errore", "messaggio: il sito non si raggiunge (127.0.0.1): richiesta di {elenco}: …"},
         1},
    };

    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        sito.NuovaCache();
        sito.Usa(std::string("/") + caso.nome + "/aggiornamenti.json");
        caso.prepara(sito);
        const QString elenco = Aggiornamenti::Indirizzo().toString();
        const QString indirizzoPacchetto =
            sito.Server().Url(caso.nome == std::string("pacchetto_assente") ? "/download/pacchetti/manca.run"
                                                                           : "/download/pacchetti/nivara-1.3.0.run")
                .toString();
        const QString cartella = sito.CartellaPacchetti("1.3.0");

        const Corsa corsa = Esegui(Aggiornamenti(sito.Ambiente(caso.installabile)), caso.scarica);

        EXPECT_EQ(corsa.uscita, caso.uscita);
        ASSERT_EQ(corsa.righe.size(), caso.righe.size() + 1) << corsa.righe.join("\n").toStdString();
        EXPECT_EQ(corsa.righe[0], "NIVARA 1.2.0 linux-x64, elenco " + elenco);
        for (qsizetype i = 0; i < caso.righe.size(); ++i) {
            QString attesa = caso.righe[i];
            attesa.replace("{elenco}", elenco).replace("{pacchetto}", indirizzoPacchetto);
            attesa.replace("{cartella}", cartella);
            if (attesa.endsWith(QChar(0x2026))) {
                attesa.chop(1);
                EXPECT_TRUE(corsa.righe[i + 1].startsWith(attesa)) << corsa.righe[i + 1].toStdString();
            } else {
                EXPECT_EQ(corsa.righe[i + 1], attesa);
            }
        }
        // The warning of a failure is the message shown, and only a verified package is kept.
        if (caso.uscita == 1) {
            EXPECT_EQ("aggiornamenti: " + corsa.righe[2].mid(QStringLiteral("messaggio: ").size()),
                      Nivara::Test::UltimoAvviso());
        }
        const QStringList scaricati = QDir(cartella).entryList(QDir::Files | QDir::Hidden);
        if (corsa.righe.last().startsWith("installatore: ")) {
            EXPECT_EQ(scaricati, QStringList{"nivara-1.3.0.run"});
            EXPECT_EQ(Nivara::Test::ReadAll(cartella + "/nivara-1.3.0.run"), programma);
            EXPECT_TRUE(
                Nivara::Test::NelLog("aggiornamento 1.3.0 scaricato e verificato: " + cartella + "/nivara-1.3.0.run"));
        } else {
            EXPECT_TRUE(scaricati.isEmpty()) << scaricati.join(' ').toStdString();
        }
    }
    // Every list was fetched with the program's own name, version and platform.
    EXPECT_EQ(sito.Server().UltimoUserAgent(), "NIVARA/1.2.0 (linux-x64)");
}

TEST(AggiornamentiConsole, IndirizzoDellElenco)
{
    SitoProva sito;
    NIVARA_SALTA_SENZA_CONTROLLO();
    EXPECT_EQ(Aggiornamenti::Indirizzo(), sito.Elenco());
    // Without the variable, the maker's site of the build; a build without one (the default) asks nobody.
    const bool conSito = !FONDA::FAggiornamento::Sito().isEmpty();
    for (const char* vuoto : {"", "  "}) {
        setenv(Aggiornamenti::VariabileIndirizzo, vuoto, 1);
        EXPECT_EQ(Aggiornamenti::Indirizzo(), conSito ? FONDA::FAggiornamento::IndirizzoElencoPredefinito() : QUrl());
    }
    unsetenv(Aggiornamenti::VariabileIndirizzo);
    const QUrl predefinito = Aggiornamenti::Indirizzo();
    if (conSito) {
        EXPECT_EQ(predefinito.scheme(), "https");
        EXPECT_EQ(predefinito.path(), "/download/ni-vara/aggiornamenti.json");
    } else {
        EXPECT_TRUE(predefinito.isEmpty());
    }
}

// Why a build looks for no updates: built without the check (the distribution brings them), or without a
// site of the maker and no "NIVARA_AGGIORNAMENTI" (the tests' way to name one).
TEST(AggiornamentiConsole, SenzaSitoNessunControllo)
{
    const QString distribuzione = Aggiornamenti::TestoDistribuzione;
    const QString senzaSito = Aggiornamenti::TestoSenzaSito;
    const struct {
        bool costruitaSenza;
        const char* sito;
        const char* variabile;
        std::optional<QString> motivo;
    } casi[] = {
        {false, "", "", senzaSito},
        {false, "", "  ", senzaSito},
        {false, "", "http://127.0.0.1:9/x.json", std::nullopt},
        {false, "https://sito.example", "", std::nullopt},
        {true, "https://sito.example", "", distribuzione},
        {true, "", "http://127.0.0.1:9/x.json", distribuzione},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.sito) + " | " + c.variabile);
        EXPECT_EQ(Aggiornamenti::SenzaSito(c.costruitaSenza, c.sito, c.variabile), c.motivo);
    }

    if (!FONDA::FAggiornamento::Sito().isEmpty())
        GTEST_SKIP() << "this build names a maker's site";
    unsetenv(Aggiornamenti::VariabileIndirizzo);
#ifdef NIVARA_SENZA_AGGIORNAMENTI
    const QString atteso = distribuzione;
#else
    const QString atteso = senzaSito;
#endif
    EXPECT_EQ(Aggiornamenti::SenzaSito(), atteso);
    // The console mode asks nobody and says why, with exit status 1; so does a check made anyway.
    const Corsa corsa = Esegui(Aggiornamenti(), false);
    EXPECT_EQ(corsa.uscita, 1);
    EXPECT_EQ(corsa.righe, QStringList{atteso});
    const Nivara::ControlloAggiornamenti risultato = Aggiornamenti().ControllaOra(false);
    EXPECT_EQ(risultato.Esito, Nivara::EsitoAggiornamento::Errore);
    EXPECT_EQ(risultato.Messaggio, atteso);
}

} // namespace
