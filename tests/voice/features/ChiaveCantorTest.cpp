#include "VoceProva.h"

#include "voice/features/ArchivioChiavi.h"
#include "voice/features/ChiaveCantor.h"

#include "support/CartellaImpostazioni.h"

#include <QCoreApplication>
#include <QProcess>
#include <QFile>
#include <QProcessEnvironment>

namespace Nivara::Test {

namespace {

using FUI::FLogLevel;

// The credential store of the run (a private gnome-keyring), emptied before each case.
class Chiave : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ChiaveCantor::Scrivi(QString()), std::nullopt); }

    QString Ini() const { return cartella.Ini(); }

    CartellaImpostazioni cartella;
};

ChiaveCantor::Esito LeggiDa(const QString& ini)
{
    auto settings = FONDA::FSettings::Open(ini);
    return ChiaveCantor::Leggi(*settings);
}

} // namespace

TEST_F(Chiave, ScriveLeggeECancellaDaOgniFilo)
{
    ASSERT_EQ(ChiaveCantor::Scrivi(QStringLiteral("tok-1")), std::nullopt);
    auto settings = FONDA::FSettings::Open(Ini());
    ChiaveCantor::Esito letta = ChiaveCantor::Leggi(*settings);
    EXPECT_EQ(letta.Chiave, QStringLiteral("tok-1"));
    EXPECT_EQ(letta.Errore, std::nullopt);
    EXPECT_FALSE(settings->Contains(QStringLiteral("cantor.chiave"))); // reading writes no default

    // Background threads, one after the other and two at once.
    std::optional<QString> scritta = QStringLiteral("non chiamato");
    std::thread([&] { scritta = ChiaveCantor::Scrivi(QStringLiteral("tok-2")); }).join();
    EXPECT_EQ(scritta, std::nullopt);
    ChiaveCantor::Esito a, b;
    std::thread primo([&] { a = LeggiDa(Ini()); });
    std::thread secondo([&] { b = LeggiDa(Ini()); });
    primo.join();
    secondo.join();
    EXPECT_EQ(a.Chiave, QStringLiteral("tok-2"));
    EXPECT_EQ(b.Chiave, QStringLiteral("tok-2"));

    ASSERT_EQ(ChiaveCantor::Scrivi(QString()), std::nullopt);
    letta = ChiaveCantor::Leggi(*settings);
    EXPECT_EQ(letta.Chiave, QString());
    EXPECT_EQ(letta.Errore, std::nullopt);
    EXPECT_EQ(ChiaveCantor::Scrivi(QString()), std::nullopt); // nothing left to delete is fine
}

TEST_F(Chiave, UnaChiaveNelFileVaNellArchivio)
{
    WriteAll(Ini(), "[cantor]\nattivo=true\nchiave=segreto-dal-file\n");
    Registro log;

    const ChiaveCantor::Esito esito = LeggiDa(Ini());
    EXPECT_EQ(esito.Chiave, QStringLiteral("segreto-dal-file"));
    EXPECT_EQ(esito.Errore, std::nullopt);

    const QByteArray file = ReadAll(Ini());
    EXPECT_FALSE(file.contains("segreto")) << file.toStdString();
    EXPECT_FALSE(file.contains("chiave")) << file.toStdString();
    EXPECT_TRUE(file.contains("attivo = true")) << file.toStdString();
    EXPECT_EQ(log.Conta(FLogLevel::Info, QStringLiteral("chiave di CANTOR spostata nell'archivio delle credenziali")), 1);
    EXPECT_FALSE(log.Contiene(QStringLiteral("segreto")));

    // From now on only the store has it.
    const ChiaveCantor::Esito dopo = LeggiDa(Ini());
    EXPECT_EQ(dopo.Chiave, QStringLiteral("segreto-dal-file"));
    EXPECT_EQ(ReadAll(Ini()), file);
}

TEST_F(Chiave, UnValoreVuotoNelFileNonCancellaQuelloConservato)
{
    ASSERT_EQ(ChiaveCantor::Scrivi(QStringLiteral("conservata")), std::nullopt);
    WriteAll(Ini(), "[cantor]\nchiave=\n");
    EXPECT_EQ(LeggiDa(Ini()).Chiave, QStringLiteral("conservata"));
    EXPECT_FALSE(ReadAll(Ini()).contains("chiave"));
}

// A store that does not answer in time gives an Italian error instead of a wait without end; its late
// answer is dropped and the calls after it still work.
TEST_F(Chiave, UnArchivioLentoNonBloccaPerSempre)
{
    const auto limite = ArchivioChiavi::Limite;
    ArchivioChiavi::Limite = std::chrono::milliseconds(0);
    const std::optional<QString> errore = ChiaveCantor::Scrivi(QStringLiteral("tok-lento"));
    ArchivioChiavi::Limite = limite;
    EXPECT_EQ(errore, QStringLiteral("chiave di CANTOR non conservata: l'archivio delle credenziali non ha risposto entro 0 s"));

    ASSERT_EQ(ChiaveCantor::Scrivi(QStringLiteral("tok-dopo")), std::nullopt);
    EXPECT_EQ(LeggiDa(Ini()).Chiave, QStringLiteral("tok-dopo"));
}

// Without a session bus there is no store: an Italian error, the token is neither stored nor lost, and the
// settings file is left exactly as it was.
TEST_F(Chiave, SenzaArchivioNienteVaPersoNeScrittoInChiaro)
{
    const QByteArray prima = "[cantor]\nchiave=segreto-vecchio\n";
    WriteAll(Ini(), prima);

    QProcess figlio;
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + cartella.File(QStringLiteral("nessun-bus")));
    figlio.setProcessEnvironment(ambiente);
    figlio.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--figlio-senza-bus"), Ini()});
    ASSERT_TRUE(figlio.waitForFinished(60000));
    ASSERT_EQ(figlio.exitCode(), 0) << figlio.readAllStandardError().toStdString();
    const QStringList righe = QString::fromUtf8(figlio.readAllStandardOutput()).split(u'\n');

    const QString nonConservata = QStringLiteral("chiave di CANTOR non conservata: archivio delle credenziali non disponibile");
    EXPECT_EQ(righe.filter(QStringLiteral("scrivi=") + nonConservata).size(), 1) << righe.join(u'|').toStdString();
    EXPECT_TRUE(righe.contains(QStringLiteral("chiave=segreto-vecchio"))) << righe.join(u'|').toStdString(); // used for this run
    EXPECT_EQ(righe.filter(QStringLiteral("errore=") + nonConservata).size(), 1) << righe.join(u'|').toStdString();
    EXPECT_EQ(ReadAll(Ini()), prima);
    EXPECT_FALSE(QFile::exists(Ini() + QStringLiteral(".tmp")));
    // Nothing reached the store either.
    EXPECT_EQ(LeggiDa(cartella.File(QStringLiteral("altro.ini"))).Chiave, QString());
}

TEST_F(VoceConServer, IlClienteUsaLaChiaveConservata)
{
    ASSERT_EQ(ChiaveCantor::Scrivi(QString()), std::nullopt);
    settings->Change(QStringLiteral("cantor.chiave"), QStringLiteral("tok-voce"));
    settings->Save();
    ASSERT_TRUE(ReadAll(settings->Path()).contains("tok-voce"));

    Accendi();
    ASSERT_TRUE(server.Aspetta(kEventi, 1));
    EXPECT_EQ(Su(kEventi).at(0).Intestazione("authorization"), "Bearer tok-voce");
    EXPECT_FALSE(ReadAll(settings->Path()).contains("tok-voce"));
    EXPECT_EQ(ChiaveCantor::Leggi(*settings).Chiave, QStringLiteral("tok-voce"));
    ASSERT_EQ(ChiaveCantor::Scrivi(QString()), std::nullopt);
}

// With the voice off the token still leaves the settings file at start-up.
TEST_F(VoceConServer, SpentaSpostaComunqueLaChiave)
{
    ASSERT_EQ(ChiaveCantor::Scrivi(QString()), std::nullopt);
    settings->Change(QStringLiteral("cantor.chiave"), QStringLiteral("tok-spenta"));
    settings->Save();

    Voce::Configura(*settings);
    EXPECT_FALSE(Voce::Attiva());
    // The store may take its time: the token is moved on a background task.
    ASSERT_TRUE(Voce::AttendiCompiti(20000));
    EXPECT_FALSE(ReadAll(settings->Path()).contains("tok-spenta"));
    EXPECT_EQ(ChiaveCantor::Leggi(*settings).Chiave, QStringLiteral("tok-spenta"));
    ASSERT_EQ(ChiaveCantor::Scrivi(QString()), std::nullopt);
}

} // namespace Nivara::Test
