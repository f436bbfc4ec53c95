#include "fonda/os/FCartellaUtente.h"
#include "fonda/os/FFileTenuto.h"

#include "support/Entro.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using FONDA::FCartellaUtente;
using FONDA::FFileTenuto;
using Stato = FONDA::FCartellaUtente::Stato;

namespace {

unsigned Permessi(const QString& percorso)
{
    struct stat info {};
    ::lstat(QFile::encodeName(percorso).constData(), &info);
    return info.st_mode & 07777;
}

} // namespace

TEST(FCartellaUtente, EachKindOfFolderAndWhatIsInItsPlace)
{
    Nivara::Test::TestFolder base;
    const FONDA::FIdUtente io = FONDA::FIdentita::IdUtente();
    const QString privata = base.File(QStringLiteral("privata"));
    const QString aperta = base.File(QStringLiteral("aperta"));
    const QString file = base.File(QStringLiteral("file"));
    const QString collegamento = base.File(QStringLiteral("collegamento"));
    ASSERT_EQ(::mkdir(QFile::encodeName(privata).constData(), 0700), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(aperta).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(aperta).constData(), 0750), 0);
    Nivara::Test::WriteAll(file, "x");
    ASSERT_TRUE(QFile::link(privata, collegamento));

    struct Caso {
        QString percorso;
        FONDA::FIdUtente utente;
        Stato stato;
        unsigned permessi;
    };
    const Caso casi[] = {
        {privata, io, Stato::Privata, 0700},      {aperta, io, Stato::Aperta, 0750},
        {file, io, Stato::NonCartella, Permessi(file)}, {collegamento, io, Stato::Collegamento, Permessi(collegamento)},
        {privata, io + 1, Stato::AltroUtente, 0700},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.percorso.toStdString());
        const FCartellaUtente::Esame esame = FCartellaUtente::Esamina(caso.percorso, caso.utente);
        EXPECT_EQ(esame.stato, caso.stato);
        EXPECT_EQ(esame.proprietario, io);
        EXPECT_EQ(esame.permessi, caso.permessi);
    }
    const FCartellaUtente::Esame manca = FCartellaUtente::Esamina(base.File(QStringLiteral("manca")), io);
    EXPECT_EQ(manca.stato, Stato::Manca);
    EXPECT_EQ(manca.errore, ENOENT);
    const FCartellaUtente::Esame sotto = FCartellaUtente::Esamina(file + QStringLiteral("/sotto"), io);
    EXPECT_EQ(sotto.stato, Stato::Illeggibile);
    EXPECT_EQ(sotto.errore, ENOTDIR);
}

TEST(FCartellaUtente, MadeForTheUserAloneAndNarrowed)
{
    Nivara::Test::TestFolder base;
    const QString nuova = base.File(QStringLiteral("nuova"));
    const mode_t prima = ::umask(0); // the folder is private whatever the umask lets through
    EXPECT_EQ(FCartellaUtente::Crea(nuova), 0);
    ::umask(prima);
    EXPECT_EQ(Permessi(nuova), 0700u);
    EXPECT_EQ(FCartellaUtente::Crea(nuova), 0); // already there
    EXPECT_EQ(FCartellaUtente::Crea(base.File(QStringLiteral("manca/nuova"))), ENOENT);

    ASSERT_EQ(::chmod(QFile::encodeName(nuova).constData(), 0777), 0);
    EXPECT_EQ(FCartellaUtente::Esamina(nuova, FONDA::FIdentita::IdUtente()).stato, Stato::Aperta);
    EXPECT_EQ(FCartellaUtente::Restringi(nuova), 0);
    EXPECT_EQ(FCartellaUtente::Esamina(nuova, FONDA::FIdentita::IdUtente()).stato, Stato::Privata);
    EXPECT_EQ(FCartellaUtente::Restringi(base.File(QStringLiteral("manca"))), ENOENT);
}

TEST(FFileTenuto, WhatStartsIsTheFileThatWasHeldNotWhatTheNameShowsLater)
{
    Nivara::Test::TestFolder base;
    const QString percorso = base.File(QStringLiteral("installa.sh"));
    const QString segno = base.File(QStringLiteral("segno"));
    Nivara::Test::WriteAll(percorso, "#!/bin/sh\necho \"tenuto $1 $(pwd)\" > segno\n");

    const FFileTenuto file(percorso);
    ASSERT_EQ(file.Errore(), 0);
    qint64 byte = 0;
    bool regolare = false;
    ASSERT_EQ(file.Informazioni(&byte, &regolare), 0);
    EXPECT_TRUE(regolare);
    EXPECT_EQ(byte, QFileInfo(percorso).size());
    QFile lettore;
    ASSERT_TRUE(file.Leggi(lettore));
    EXPECT_TRUE(lettore.readAll().startsWith("#!/bin/sh"));
    lettore.close();
    ASSERT_EQ(file.RendiEseguibile(), 0);
    EXPECT_EQ(Permessi(percorso), 0700u);

    // Another file put under the name after the checks.
    const QString altro = base.File(QStringLiteral("altro.sh"));
    Nivara::Test::WriteAll(altro, "#!/bin/sh\necho sostituito > segno\n");
    QFile(altro).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(::rename(QFile::encodeName(altro).constData(), QFile::encodeName(percorso).constData()), 0);

    ASSERT_EQ(file.Avvia({QStringLiteral("argomento")}, base.Path()), 0);
    ASSERT_TRUE(Nivara::Test::Entro([&] { return Nivara::Test::ReadAll(segno).endsWith('\n'); }));
#if defined(__linux__)
    EXPECT_EQ(Nivara::Test::ReadAll(segno), "tenuto argomento " + QFile::encodeName(base.Path()) + "\n");
#endif

    FFileTenuto::Cancella(percorso);
    EXPECT_FALSE(QFileInfo::exists(percorso));
}

TEST(FFileTenuto, ALinkInItsPlaceOrNothingIsNotOpened)
{
    Nivara::Test::TestFolder base;
    const QString vero = base.File(QStringLiteral("vero"));
    const QString collegamento = base.File(QStringLiteral("collegamento"));
    Nivara::Test::WriteAll(vero, "x");
    ASSERT_TRUE(QFile::link(vero, collegamento));
    EXPECT_EQ(FFileTenuto(collegamento).Errore(), ELOOP);
    EXPECT_EQ(FFileTenuto(base.File(QStringLiteral("manca"))).Errore(), ENOENT);

    const FFileTenuto cartella(base.Path());
    ASSERT_EQ(cartella.Errore(), 0);
    bool regolare = true;
    EXPECT_EQ(cartella.Informazioni(nullptr, &regolare), 0);
    EXPECT_FALSE(regolare);
}
