#include "fonda/pty/FProcesso.h"

#include "support/RisorseTest.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <string>

using FONDA::FProcesso;

namespace {

// The owner's execute bit is what sets such a file apart from the plain prog that the search has
// to skip.
void Eseguibile(const QString& percorso, const QByteArray& testo = "#!/bin/sh\n")
{
    Nivara::Test::WriteAll(percorso, testo);
    QFile::setPermissions(percorso, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// PATH for the lifetime of the object.
class PathTemporaneo {
public:
    explicit PathTemporaneo(const QString& valore)
    {
        // Copied at once, because the setenv below may invalidate the pointer that getenv
        // returned.
        if (const char* prima = std::getenv("PATH"))
            prima_ = prima;
        setenv("PATH", valore.toLocal8Bit().constData(), 1);
    }
    ~PathTemporaneo() { setenv("PATH", prima_.c_str(), 1); }

private:
    std::string prima_;
};

} // namespace

TEST(FProcesso, TrovaLooksThroughThePathList)
{
    Nivara::Test::TestFolder cartella;
    const QString a = cartella.File(QStringLiteral("a"));
    const QString b = cartella.File(QStringLiteral("b c"));
    QDir().mkpath(a);
    QDir().mkpath(b);
    Eseguibile(b + QStringLiteral("/prog"));
    Nivara::Test::WriteAll(a + QStringLiteral("/prog"), "not executable"); // skipped
    QDir().mkpath(a + QStringLiteral("/cartella"));                       // a folder is no program

    const QString trovato = b + QStringLiteral("/prog");
    struct Caso {
        QString percorsi;
        QString nome;
        std::optional<QString> atteso;
    };
    // Empty entries, blanks around an entry and quotes around a folder are all tolerated. A name
    // containing "/" is checked as a path and not looked up in the list, so the last case fails
    // although b has a usable prog.
    const Caso casi[] = {
        {a + QStringLiteral(":") + b, QStringLiteral("prog"), trovato},
        {QStringLiteral("::") + a + QStringLiteral(": \"") + b + QStringLiteral("\" :"), QStringLiteral("prog"), trovato},
        {a, QStringLiteral("prog"), std::nullopt},
        {a, QStringLiteral("cartella"), std::nullopt},
        {a + QStringLiteral(":") + b, QString(), std::nullopt},
        {QString(), QStringLiteral("prog"), std::nullopt},
        {QString(), trovato, trovato}, // a name with "/" is a path
        {b, a + QStringLiteral("/prog"), std::nullopt},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE((caso.percorsi + QStringLiteral(" | ") + caso.nome).toStdString());
        EXPECT_EQ(FProcesso::Trova(caso.nome, caso.percorsi), caso.atteso);
    }

    // With one argument Trova goes by PATH, and the quotes have to come off there as well.
    PathTemporaneo path(QStringLiteral("\"") + b + QStringLiteral("\""));
    EXPECT_EQ(FProcesso::Trova(QStringLiteral("prog")), trovato);
    EXPECT_EQ(FProcesso::Candidato(trovato), trovato);
    EXPECT_EQ(FProcesso::Candidato(a + QStringLiteral("/prog")), std::nullopt);
    EXPECT_FALSE(FProcesso::Eseguibile(cartella.File(QStringLiteral("nessuno"))));
}

TEST(FProcesso, ApriConIlSistemaStartsTheOpenerOnlyForFilesFoldersAndWebAddresses)
{
    Nivara::Test::TestFolder cartella;
    const QString registro = cartella.File(QStringLiteral("aperti"));
    // Appends one line for each start, so the number of lines tells how often the opener ran.
    Eseguibile(cartella.File(QStringLiteral("xdg-open")),
               "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + registro.toUtf8() + "'\n");
    const QString documento = cartella.File(QStringLiteral("documento.txt"));
    Nivara::Test::WriteAll(documento, "x");
    // The test folder comes first so that its xdg-open wins over an installed one; the system
    // folders stay for what the script needs.
    PathTemporaneo path(cartella.Path() + QStringLiteral(":/usr/bin:/bin"));

    for (const QString& rifiutato : {cartella.File(QStringLiteral("manca.txt")), QStringLiteral("non un indirizzo"),
                                     QStringLiteral("ftp://esempio.it/x"), QStringLiteral("javascript:alert(1)"),
                                     QString()})
        EXPECT_FALSE(FProcesso::ApriConIlSistema(rifiutato)) << rifiutato.toStdString();

    const QStringList accettati = {documento, cartella.Path(), QStringLiteral("https://esempio.it/scarica")};
    for (const QString& accettato : accettati)
        EXPECT_TRUE(FProcesso::ApriConIlSistema(accettato)) << accettato.toStdString();
    // The opener is a process of its own, so its lines are waited for. The count must equal the 3
    // accepted texts, and a start for a rejected one would add a line.
    ASSERT_TRUE(Nivara::Test::Entro(10000, [&] {
        return Nivara::Test::ReadAll(registro).count('\n') == accettati.size();
    }));
    // Only the presence of each line is checked, as separate processes may write in any order.
    for (const QString& accettato : accettati)
        EXPECT_TRUE(Nivara::Test::ReadAll(registro).contains(accettato.toUtf8() + "\n"));
}
