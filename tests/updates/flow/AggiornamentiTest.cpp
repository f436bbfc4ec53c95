#include "updates/flow/Aggiornamenti.h"

#include "fonda/updates/FAggiornamentoException.h"
#include "fonda/updates/FAnnullatoException.h"
#include "fonda/updates/FRichiestaWebException.h"
#include "fonda/updates/FRispostaInterrottaException.h"
#include "fonda/updates/FTempoScadutoException.h"
#include "fui/log/FLog.h"
#include "SitoProva.h"
#include "StampaQString.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using Nivara::Aggiornamenti;
using Nivara::ControlloAggiornamenti;
using Nivara::EsitoAggiornamento;
using Nivara::Test::SitoProva;

namespace {

TEST(Aggiornamenti, ErroreRacconta)
{
    // The port and the path tell the wordings apart: an HTTP status quotes the whole address,
    // while a failed connection (status 0) or a timeout names just the host. The other exceptions
    // pass their own text on, and a thrown int, which carries none, becomes "errore sconosciuto".
    const QUrl indirizzo("https://sito.example:8443/download/ni-vara/aggiornamenti.json");
    const QString testo = indirizzo.toString();
    const struct {
        // Throws instead of holding an exception, so that Errore receives it with its real type.
        std::function<void()> lancia;
        QString messaggio;
    } casi[] = {
        {[] { throw FONDA::FRichiestaWebException("HTTP 404 Not Found", 404); },
         "sul sito non c'e' " + testo + " (404)"},
        {[] { throw FONDA::FRichiestaWebException("HTTP 403 Forbidden", 403); },
         "il sito risponde 403 (" + testo + ")"},
        {[] { throw FONDA::FRichiestaWebException("richiesta di x: connessione non riuscita", 0); },
         "il sito non si raggiunge (sito.example): richiesta di x: connessione non riuscita"},
        {[] { throw FONDA::FTempoScadutoException("richiesta di x: nessuna risposta completa entro 600 s"); },
         "il sito non risponde in tempo (sito.example)"},
        {[] { throw FONDA::FAggiornamentoException("firma dell'elenco degli aggiornamenti non valida"); },
         "firma dell'elenco degli aggiornamenti non valida"},
        {[] { throw FONDA::FRispostaInterrottaException("la risposta si e' interrotta dopo 5 byte"); },
         "la risposta si e' interrotta dopo 5 byte"},
        {[] { throw FONDA::FAnnullatoException(); }, "operazione annullata"},
        {[] { throw 42; }, "errore sconosciuto"},
    };
    for (const auto& caso : casi) {
        ControlloAggiornamenti risultato;
        // Set beforehand to show that Errore changes the outcome and the message but keeps a
        // version already known.
        risultato.Versione = "1.3.0";
        try {
            caso.lancia();
        } catch (...) {
            // current_exception has to be taken inside the handler; after it there would be no
            // exception to pass on.
            Aggiornamenti::Errore(risultato, std::current_exception(), indirizzo);
        }
        EXPECT_EQ(risultato.Esito, EsitoAggiornamento::Errore);
        EXPECT_EQ(risultato.Messaggio, caso.messaggio);
        EXPECT_EQ(risultato.Versione, "1.3.0");
        // The newest entry must carry the same message as the result, as a warning.
        EXPECT_EQ(FUI::FLog::Recent().back()->Text, "aggiornamenti: " + caso.messaggio);
        EXPECT_EQ(FUI::FLog::Recent().back()->Level, FUI::FLogLevel::Warning);
    }
}

TEST(Aggiornamenti, PacchettoVerificatoSiRiusa)
{
    SitoProva sito;
    NIVARA_SALTA_SENZA_CONTROLLO();
    const QByteArray contenuto(200000, 'n');
    sito.Pubblica(SitoProva::Lista("1.3.0", {sito.Pacchetto("/p/nivara.run", contenuto)}));
    const Aggiornamenti aggiornamenti(sito.Ambiente(true));

    const ControlloAggiornamenti disponibile = aggiornamenti.Controlla(false).result();
    ASSERT_EQ(disponibile.Esito, EsitoAggiornamento::Disponibile);
    EXPECT_EQ(disponibile.Note, "novita' varie");
    ASSERT_TRUE(disponibile.Pacchetto);
    EXPECT_EQ(disponibile.Pacchetto->Indirizzo, sito.Server().Url("/p/nivara.run"));
    EXPECT_EQ(sito.Server().Richieste("/p/nivara.run"), 0);

    const ControlloAggiornamenti primo = aggiornamenti.Scarica(disponibile).result();
    ASSERT_EQ(primo.Esito, EsitoAggiornamento::Pronto) << primo.Messaggio.toStdString();
    const QString file = sito.CartellaPacchetti("1.3.0") + "/nivara.run";
    EXPECT_EQ(primo.Installatore, file);
    // Not a shared temporary folder: only this user may enter the folder the installer is kept in.
    EXPECT_EQ(QFileInfo(sito.CartellaPacchetti("1.3.0")).permissions() & 0x0077, 0);

    const ControlloAggiornamenti secondo = aggiornamenti.Scarica(disponibile).result();
    EXPECT_EQ(secondo.Esito, EsitoAggiornamento::Pronto);
    EXPECT_EQ(sito.Server().Richieste("/p/nivara.run"), 1);

    // A kept file that no longer matches is fetched again and replaced.
    QByteArray guasto = contenuto;
    guasto[1000] = 'x';
    Nivara::Test::WriteAll(file, guasto);
    EXPECT_EQ(aggiornamenti.Controlla(true).result().Esito, EsitoAggiornamento::Pronto);
    EXPECT_EQ(sito.Server().Richieste("/p/nivara.run"), 2);
    EXPECT_EQ(Nivara::Test::ReadAll(file), contenuto);

    // Only a Disponibile result with a package is downloaded.
    for (EsitoAggiornamento esito : {EsitoAggiornamento::Aggiornato, EsitoAggiornamento::SoloAvviso,
                                     EsitoAggiornamento::Errore, EsitoAggiornamento::Pronto}) {
        ControlloAggiornamenti altro = disponibile;
        altro.Esito = esito;
        EXPECT_EQ(aggiornamenti.Scarica(altro).result().Esito, esito);
    }
    ControlloAggiornamenti senzaPacchetto = disponibile;
    senzaPacchetto.Pacchetto.reset();
    EXPECT_EQ(aggiornamenti.ScaricaOra(senzaPacchetto).Esito, EsitoAggiornamento::Disponibile);
    EXPECT_EQ(sito.Server().Richieste("/p/nivara.run"), 2);
}

// True when the program's folder is the system folder or lies below it. Upper and lower case count
// as equal and a final slash is ignored, but whole path parts must match: "/optional/nivara" is
// not inside "/opt". An empty path on either side gives false.
TEST(Aggiornamenti, PerTutti)
{
    SitoProva sito;
    const struct {
        const char* programma;
        const char* sistema;
        bool perTutti;
    } casi[] = {
        {"/opt/nivara/bin", "/opt", true},   {"/OPT/Nivara", "/opt/", true},     {"/opt", "/opt", true},
        {"/optional/nivara", "/opt", false}, {"/home/io/nivara", "/opt", false}, {"", "/opt", false},
        {"/opt/nivara", "", false},
    };
    for (const auto& caso : casi) {
        auto ambiente = sito.Ambiente(true);
        ambiente.CartellaProgramma = caso.programma;
        ambiente.CartelleDiSistema = {caso.sistema};
        EXPECT_EQ(Aggiornamenti(ambiente).PerTutti(), caso.perTutti) << caso.programma << " in " << caso.sistema;
    }
}

// The installer: a script that writes down its folder and its arguments.
class Installatore : public testing::Test {
protected:
    void SetUp() override
    {
        NIVARA_SALTA_SENZA_CONTROLLO();
        traccia = cartella.File("traccia");
        script = "#!/bin/sh\n{ pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + traccia.toUtf8()
                 + ".tmp' && mv '" + traccia.toUtf8() + ".tmp' '" + traccia.toUtf8() + "'\n";
        sito.Pubblica(SitoProva::Lista("1.3.0", {sito.Pacchetto("/p/installa-nivara", script)}));
    }

    // Checks and downloads in one go. It returns a value, so it can't use ASSERT; after a failure
    // the test goes on with a result that is not Pronto.
    ControlloAggiornamenti Pronto(const Aggiornamenti& aggiornamenti)
    {
        ControlloAggiornamenti risultato = aggiornamenti.Controlla(true).result();
        EXPECT_EQ(risultato.Esito, EsitoAggiornamento::Pronto) << risultato.Messaggio.toStdString();
        return risultato;
    }

    // Waits for the installer, which runs as a process of its own, and returns the folder followed
    // by the arguments, one per entry.
    QStringList Traccia()
    {
        EXPECT_TRUE(Nivara::Test::Aspetta([&] { return QFile::exists(traccia); }));
        QStringList righe = QString::fromUtf8(Nivara::Test::ReadAll(traccia)).split('\n');
        righe.removeLast();
        return righe;
    }

    SitoProva sito;
    Nivara::Test::TestFolder cartella;
    QString traccia;
    // Kept after publishing, as the expected digest and size are worked out from it.
    QByteArray script;
};

TEST_F(Installatore, PartitoNellaSuaCartellaConGliArgomenti)
{
    for (bool perTutti : {false, true}) {
        SCOPED_TRACE(perTutti);
        // A trace left by the first round would let Traccia return at once with the old arguments.
        QFile::remove(traccia);
        auto ambiente = sito.Ambiente(true);
        // "/opt" is the system folder in Ambiente, so this program folder is what adds "--tutti";
        // the default one lies under "/home".
        if (perTutti)
            ambiente.CartellaProgramma = "/opt/nivara";
        const Aggiornamenti aggiornamenti(ambiente);
        const ControlloAggiornamenti risultato = Pronto(aggiornamenti);

        QString errore;
        ASSERT_TRUE(aggiornamenti.AvviaInstallazione(risultato, errore)) << errore.toStdString();
        // The canonical path is needed to match the output of "pwd -P" when the temporary folder
        // is reached through a link.
        QStringList attese{QDir(sito.CartellaPacchetti("1.3.0")).canonicalPath(), "--silenzioso", "--avvia",
                           "--aspetta", QString::number(QCoreApplication::applicationPid())};
        if (perTutti)
            attese << "--tutti";
        EXPECT_EQ(Traccia(), attese);
        EXPECT_TRUE(Nivara::Test::NelLog("aggiornamento 1.3.0: installatore avviato (" + risultato.Installatore + ")"));
    }
}

// AvviaInstallazione verifies the file again before starting it. A different length is reported in
// bytes ("#!/bin/sh\n" has 10); with equal lengths the two digests are given, the one found first.
TEST_F(Installatore, CambiatoDopoLaVerificaNonParte)
{
    const Aggiornamenti aggiornamenti(sito.Ambiente(true));
    const struct {
        const char* nome;
        QByteArray contenuto;
        QString perche;
    } casi[] = {
        {"stessa_lunghezza", QByteArray(script).replace("pwd", "PWD"),
         "SHA-256 " + SitoProva::Sha(QByteArray(script).replace("pwd", "PWD")) + " invece di "
             + SitoProva::Sha(script)},
        {"piu_corto", "#!/bin/sh\n", "10 byte invece di " + QString::number(script.size())},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // The round before ended with the changed file deleted, so this downloads the right one
        // again.
        const ControlloAggiornamenti risultato = Pronto(aggiornamenti);
        Nivara::Test::WriteAll(risultato.Installatore, caso.contenuto);

        QString errore;
        EXPECT_FALSE(aggiornamenti.AvviaInstallazione(risultato, errore));
        EXPECT_EQ(errore, "l'installatore " + risultato.Installatore + " non e' piu' quello verificato (" + caso.perche
                              + "): cancellato");
        EXPECT_FALSE(QFile::exists(risultato.Installatore));
        EXPECT_FALSE(QFile::exists(traccia));
    }
}

TEST_F(Installatore, NessunAggiornamentoPronto)
{
    const Aggiornamenti aggiornamenti(sito.Ambiente(true));
    const ControlloAggiornamenti pronto = Pronto(aggiornamenti);
    ControlloAggiornamenti disponibile = pronto;
    disponibile.Esito = EsitoAggiornamento::Disponibile;
    ControlloAggiornamenti senzaFile = pronto;
    senzaFile.Installatore = cartella.File("non-c-e");
    ControlloAggiornamenti vuoto;
    vuoto.Esito = EsitoAggiornamento::Pronto;
    // Four ways of not being ready share one message: the wrong outcome, a path where no file
    // exists, Pronto without a path, and a result that was never filled in.
    for (const ControlloAggiornamenti& risultato : {disponibile, senzaFile, vuoto, ControlloAggiornamenti()}) {
        QString errore;
        EXPECT_FALSE(aggiornamenti.AvviaInstallazione(risultato, errore));
        EXPECT_EQ(errore, "nessun aggiornamento pronto");
    }
    // A link planted under the installer's name is not followed.
    QFile::remove(pronto.Installatore);
    const QString vero = cartella.File("vero");
    Nivara::Test::WriteAll(vero, script);
    // The link leads to the very bytes that were verified, so a check of the content would pass;
    // it is the opening that has to refuse.
    ASSERT_TRUE(QFile::link(vero, pronto.Installatore));
    QString errore;
    EXPECT_FALSE(aggiornamenti.AvviaInstallazione(pronto, errore));
    EXPECT_TRUE(errore.startsWith("non riesco ad aprire l'installatore " + pronto.Installatore + ": "))
        << errore.toStdString();
    EXPECT_FALSE(QFile::exists(traccia));
}

} // namespace
