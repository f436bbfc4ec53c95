#include "transport/local/TrasportoLocale.h"

#include "fonda/os/FIdentita.h"
#include "support/RisorseTest.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>

using Nivara::TrasportoLocale;
using Nivara::Test::Raccolta;

namespace {

constexpr int Attesa = 10000; // ms: a bound for things that take milliseconds

struct Locale {
    Locale(const QString& programma, const QString& argomenti, const QString& cartella = {}, int colonne = 80,
           int righe = 24)
        : trasporto(std::make_unique<TrasportoLocale>(programma, argomenti, cartella, colonne, righe))
    {
        trasporto->SetRicevuti([this](const char* dati, int numero) { raccolta.Dati(dati, numero); });
        trasporto->SetChiuso([this](const QString& motivo) { raccolta.Evento(motivo); });
    }
    bool Scrivi(const QByteArray& testo) { return trasporto->Invia(testo.constData(), static_cast<int>(testo.size())); }

    Raccolta raccolta;
    std::unique_ptr<TrasportoLocale> trasporto;
};

} // namespace

TEST(TrasportoLocale, AShellRunsCommandsAndItsExitCodeEndsTheConnection)
{
    Locale shell(QStringLiteral("/bin/sh"), {});
    EXPECT_TRUE(shell.trasporto->Interattivo());
    EXPECT_EQ(shell.trasporto->Nome(), QStringLiteral("Locale /bin/sh"));
    ASSERT_TRUE(shell.trasporto->Apri()) << shell.trasporto->Errore().toStdString();
    ASSERT_TRUE(shell.Scrivi("echo \"term=$TERM colori=$COLORTERM\"; echo fatto$((6*7))\r"));
    ASSERT_TRUE(shell.raccolta.AttendiDati("fatto42", Attesa));
    EXPECT_TRUE(shell.raccolta.Ricevuti().contains("term=xterm-256color colori=truecolor"));
    ASSERT_TRUE(shell.Scrivi("exit 3\r"));
    ASSERT_TRUE(shell.raccolta.AttendiEventi(1, Attesa));
    EXPECT_EQ(shell.raccolta.Fatti(), QStringList{QStringLiteral("processo uscito con codice 3")});
    EXPECT_FALSE(shell.Scrivi("x"));
}

TEST(TrasportoLocale, TheSizeReachesTheProgramAndEveryChangeIsPassedOn)
{
    // Given before Apri (as the session does) and then while it runs: the program gets SIGWINCH.
    Locale shell(QStringLiteral("sh"),
                 QStringLiteral("-c \"trap 'echo cambiata; stty size' WINCH; stty size; read a; read b\""));
    shell.trasporto->Ridimensiona(30, 10);
    ASSERT_TRUE(shell.trasporto->Apri()) << shell.trasporto->Errore().toStdString();
    ASSERT_TRUE(shell.raccolta.AttendiDati("10 30", Attesa));
    shell.trasporto->Ridimensiona(132, 40);
    ASSERT_TRUE(shell.raccolta.AttendiDati("cambiata\r\n40 132", Attesa)) << shell.raccolta.Ricevuti().toStdString();
    shell.trasporto->Chiudi();
    EXPECT_TRUE(shell.raccolta.Fatti().isEmpty()); // a local close is not reported
}

TEST(TrasportoLocale, TheProgramItsArgumentsAndTheFolderOfTheRecord)
{
    Nivara::Test::TestFolder cartella;
    const QString script = cartella.File(QStringLiteral("mostra.sh"));
    Nivara::Test::WriteAll(script, "#!/bin/sh\npwd\nfor a in \"$@\"; do echo \"<$a>\"; done\nexit 0\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Arguments are split as a command line writes them, never run by a shell.
    Locale programma(QStringLiteral("./mostra.sh"), QStringLiteral("uno \"due parole\" $(id) ;ls"), cartella.Path());
    ASSERT_TRUE(programma.trasporto->Apri()) << programma.trasporto->Errore().toStdString();
    ASSERT_TRUE(programma.raccolta.AttendiEventi(1, Attesa));
    const QByteArray uscita = programma.raccolta.Ricevuti();
    EXPECT_TRUE(uscita.startsWith(QDir(cartella.Path()).canonicalPath().toUtf8() + "\r\n")) << uscita.toStdString();
    EXPECT_TRUE(uscita.contains("<uno>\r\n<due parole>\r\n<$(id)>\r\n<;ls>\r\n")) << uscita.toStdString();
    EXPECT_EQ(programma.raccolta.Fatti(), QStringList{QStringLiteral("processo uscito con codice 0")});
}

TEST(TrasportoLocale, WithoutAProgramTheLoginShellInTheHomeFolder)
{
    const QString shell = FONDA::FIdentita::ShellDiAccesso();
    ASSERT_FALSE(shell.isEmpty());
    EXPECT_EQ(TrasportoLocale::ShellPredefinita(), shell);

    Locale locale({}, {});
    EXPECT_EQ(locale.trasporto->Nome(), QStringLiteral("Locale shell"));
    ASSERT_TRUE(locale.trasporto->Apri()) << locale.trasporto->Errore().toStdString();
    ASSERT_TRUE(locale.Scrivi("echo \"qui=$(pwd)\"\r"));
    ASSERT_TRUE(locale.raccolta.AttendiDati("qui=" + QDir::homePath().toUtf8(), Attesa))
        << locale.raccolta.Ricevuti().toStdString();
    ASSERT_TRUE(locale.Scrivi("exit\r"));
    ASSERT_TRUE(locale.raccolta.AttendiEventi(1, Attesa));
    EXPECT_EQ(locale.raccolta.Fatti(), QStringList{QStringLiteral("processo uscito con codice 0")});
}

TEST(TrasportoLocale, AMissingFolderOrProgramFailsWithTheReason)
{
    Locale cartella(QStringLiteral("sh"), {}, QStringLiteral("/nessuna/cartella"));
    EXPECT_FALSE(cartella.trasporto->Apri());
    EXPECT_EQ(cartella.trasporto->Errore(), QStringLiteral("cartella non trovata: /nessuna/cartella"));

    Locale programma(QStringLiteral("nivara-programma-che-non-esiste"), {});
    EXPECT_FALSE(programma.trasporto->Apri());
    EXPECT_EQ(programma.trasporto->Errore(),
              QStringLiteral("il programma non parte: posix_spawnp nivara-programma-che-non-esiste: errno 2"));
    EXPECT_FALSE(programma.Scrivi("x"));
}
