#include "fonda/os/FLineaSeriale.h"

#include "fonda/os/FBloccoUucp.h"

#include "fonda/os/posix/FSerialLinea.h"
#include "fonda/os/posix/FSerialVelocita.h"

#include "support/CoppiaSocat.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <stdexcept>
#include <string>
#include <thread>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using FONDA::FBloccoUucp;
using FONDA::FLineaSeriale;
using FONDA::FPortaOccupata;
using FONDA::FSerialHandshake;
using FONDA::FSveglia;
using Nivara::Test::CoppiaSocat;

namespace {

#define RICHIEDI_SOCAT(coppia)                                                                                         \
    if (!(coppia).Problema().isEmpty())                                                                                \
    GTEST_SKIP() << (coppia).Problema().toStdString()

std::shared_ptr<FLineaSeriale> Apri(const QString& nome, int baud = 115200)
{
    return FLineaSeriale::Apri(nome, baud, QStringLiteral("None"), 8, QStringLiteral("One"), FSerialHandshake::None);
}

std::shared_ptr<FLineaSeriale> ApriIn(const QString& nome, const QString& cartellaBlocchi)
{
    return FLineaSeriale::Apri(nome, 115200, QStringLiteral("None"), 8, QStringLiteral("One"), FSerialHandshake::None,
                               QStringList{cartellaBlocchi});
}

std::string Motivo(const std::function<void()>& azione)
{
    try {
        azione();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(FLineaSeriale, TheLineSettingsOfEachFrameFormatAndHandshake)
{
    struct Caso {
        const char* parita;
        int bit;
        const char* stop;
        FSerialHandshake flusso;
        tcflag_t cflag; // CSIZE, parity, stop bits, CRTSCTS
        tcflag_t iflag; // IXON, IXOFF
    };
    const Caso casi[] = {
        {"None", 8, "One", FSerialHandshake::None, CS8, 0},
        {"even", 7, "One", FSerialHandshake::None, CS7 | PARENB, 0},
        {"ODD", 8, "Two", FSerialHandshake::None, CS8 | PARENB | PARODD | CSTOPB, 0},
        {"Mark", 5, "one", FSerialHandshake::XOnXOff, CS5 | PARENB | PARODD | CMSPAR, IXON | IXOFF},
        {"Space", 6, "TWO", FSerialHandshake::RequestToSend, CS6 | PARENB | CMSPAR | CSTOPB | CRTSCTS, 0},
        {"None", 8, "One", FSerialHandshake::RequestToSendXOnXOff, CS8 | CRTSCTS, IXON | IXOFF},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(std::string(caso.parita) + " " + std::to_string(caso.bit) + " " + caso.stop);
        termios impostazioni{};
        // Whatever was set before goes: echo, canonical mode, a previous handshake and frame.
        impostazioni.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS;
        impostazioni.c_iflag = IXON | IXANY | ICRNL;
        impostazioni.c_lflag = ICANON | ECHO | ISIG;
        FONDA::FSerialImpostaLinea(impostazioni, QString::fromLatin1(caso.parita), caso.bit,
                                   QString::fromLatin1(caso.stop), caso.flusso);
        EXPECT_EQ(impostazioni.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), caso.cflag);
        EXPECT_EQ(impostazioni.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
        EXPECT_EQ(impostazioni.c_iflag & (IXON | IXOFF | IXANY | ICRNL), caso.iflag);
        EXPECT_EQ(impostazioni.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(impostazioni.c_cc[VMIN], 1);
        EXPECT_EQ(impostazioni.c_cc[VTIME], 0);
    }
}

TEST(FLineaSeriale, BytesBothWaysAndTheWakeUpEndsWaitsAndWrites)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    const std::shared_ptr<FLineaSeriale> linea = Apri(coppia.A());
    ASSERT_TRUE(linea);

    char buffer[64];
    EXPECT_EQ(linea->Attendi(20), FSveglia::Esito::Scaduto);
    EXPECT_EQ(linea->Leggi(buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EAGAIN); // non-blocking: nothing there now

    ASSERT_TRUE(coppia.Scrivi("dal dispositivo"));
    QByteArray ricevuti;
    while (ricevuti.size() < 15 && linea->Attendi(10000) == FSveglia::Esito::Pronto) {
        const int letti = linea->Leggi(buffer, sizeof buffer);
        if (letti > 0)
            ricevuti.append(buffer, letti);
    }
    EXPECT_EQ(ricevuti, QByteArray("dal dispositivo"));

    const QByteArray molti(256 * 1024, 'x'); // more than the terminal holds: the write waits for room
    std::thread lettore([&] { EXPECT_EQ(coppia.Leggi(molti.size()).size(), molti.size()); });
    EXPECT_EQ(linea->ScriviTutto(molti.constData(), static_cast<int>(molti.size())), FSveglia::Scrittura::Fatta);
    lettore.join();

    // A writer blocked for room and a waiter both end once the line is woken.
    std::thread svegliatore([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        linea->Sveglia();
    });
    EXPECT_EQ(linea->ScriviTutto(molti.constData(), static_cast<int>(molti.size())), FSveglia::Scrittura::Suonata);
    svegliatore.join();
    EXPECT_EQ(linea->Attendi(-1), FSveglia::Esito::Suonata);
}

TEST(FLineaSeriale, ArbitrarySpeedsAndRefusals)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    for (int baud : {9600, 250000, 31250, 1000000}) {
        SCOPED_TRACE(baud);
        // Opened first: the line is exclusive once open, and a descriptor from before stays good.
        const int fd = ::open(QFile::encodeName(coppia.A()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::shared_ptr<FLineaSeriale> linea = Apri(coppia.A(), baud);
        EXPECT_EQ(FONDA::FSerialVelocitaAttuale(fd), baud);
        ::close(fd);
    }
    const QString manca = coppia.A() + QStringLiteral("-manca");
    // Bad values are refused before the device is looked at: the missing device is not the reason.
    EXPECT_EQ(Motivo([&] {
                  FLineaSeriale::Apri(manca, 9600, QStringLiteral("X"), 8, QStringLiteral("One"),
                                      FSerialHandshake::None);
              }),
              "parita' non valida: X");
    EXPECT_EQ(Motivo([&] { Apri(manca, 0); }), "velocita' non valida: 0");
    EXPECT_EQ(Motivo([&] { Apri(manca); }), (manca + QStringLiteral(": file o cartella inesistente")).toStdString());
}

TEST(FLineaSeriale, AnOpenLineIsHeldAloneAndItsUucpLockIsHonouredTakenOverAndRemoved)
{
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    Nivara::Test::TestFolder blocchi;
    const QString dispositivo = QFileInfo(coppia.A()).canonicalFilePath();
    const QString file = blocchi.File(QStringLiteral("LCK..") + QFileInfo(dispositivo).fileName());
    EXPECT_EQ(blocchi.File(FBloccoUucp::NomeFile(coppia.A())), file);
    const QString collegamento = blocchi.File(QStringLiteral("stabile"));
    ASSERT_TRUE(QFile::link(coppia.A(), collegamento));
    const auto occupata = [](const QString& nome, std::int64_t pid) {
        return (QStringLiteral("la porta \u00AB") + nome + QStringLiteral("\u00BB e' gia' in uso dal processo ")
                + QString::number(pid))
            .toStdString();
    };
    {
        const std::shared_ptr<FLineaSeriale> linea = ApriIn(coppia.A(), blocchi.Path());
        EXPECT_EQ(Nivara::Test::ReadAll(file), QByteArray::number(::getpid()).rightJustified(10, ' ') + "\n");
        // A second opening, by the same name or through a link, is refused with who holds it.
        for (const QString& nome : {coppia.A(), collegamento}) {
            try {
                ApriIn(nome, blocchi.Path());
                ADD_FAILURE() << "opened twice: " << nome.toStdString();
            } catch (const FPortaOccupata& guasto) {
                EXPECT_EQ(guasto.what(), occupata(nome, ::getpid()));
                EXPECT_EQ(guasto.Occupante(), ::getpid());
            }
        }
        if (::geteuid() != 0) {
            // Held exclusively as well: even a program that ignores the lock cannot open it.
            EXPECT_LT(::open(QFile::encodeName(coppia.A()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK), 0);
            EXPECT_EQ(errno, EBUSY);
            EXPECT_EQ(Motivo([&] { ApriIn(coppia.A(), blocchi.File(QStringLiteral("manca"))); }),
                      FPortaOccupata::InUso(coppia.A()).toStdString());
        }
        // The first opening works on.
        ASSERT_EQ(linea->ScriviTutto("ok", 2), FSveglia::Scrittura::Fatta);
        EXPECT_EQ(coppia.Leggi(2), "ok");
    }
    EXPECT_FALSE(QFileInfo::exists(file));

    // Another program's lock is honoured while that program lives and left as it is.
    QProcess altro;
    altro.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(altro.waitForStarted());
    const QByteArray suo = FBloccoUucp::Testo(altro.processId());
    Nivara::Test::WriteAll(file, suo);
    EXPECT_EQ(Motivo([&] { ApriIn(coppia.A(), blocchi.Path()); }), occupata(coppia.A(), altro.processId()));
    EXPECT_EQ(Nivara::Test::ReadAll(file), suo);
    // Once it is gone, its lock is stale and taken over, in whichever form it was written (the ten
    // characters, a bare number, the old binary form of four bytes).
    altro.kill();
    ASSERT_TRUE(altro.waitForFinished());
    const auto morto = static_cast<std::int32_t>(altro.processId());
    for (const QByteArray& vecchio : {suo, QByteArray::number(morto) + "\n",
                                      QByteArray(reinterpret_cast<const char*>(&morto), sizeof morto)}) {
        Nivara::Test::WriteAll(file, vecchio);
        {
            const std::shared_ptr<FLineaSeriale> linea = ApriIn(coppia.A(), blocchi.Path());
            EXPECT_EQ(Nivara::Test::ReadAll(file), FBloccoUucp::Testo(::getpid()));
        }
        EXPECT_FALSE(QFileInfo::exists(file));
    }

    // Without a writable lock folder the line opens all the same.
    const std::shared_ptr<FLineaSeriale> linea = ApriIn(coppia.A(), blocchi.File(QStringLiteral("manca")));
    EXPECT_TRUE(linea);
}

TEST(FLineaSeriale, WithoutTheRightsTheReasonNamesTheGroupOfTheDevice)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens any device: a lack of rights cannot be shown";
    CoppiaSocat coppia;
    RICHIEDI_SOCAT(coppia);
    const QByteArray dispositivo = QFile::encodeName(QFileInfo(coppia.A()).canonicalFilePath());
    struct stat prima {};
    ASSERT_EQ(::stat(dispositivo.constData(), &prima), 0);
    ASSERT_EQ(::chmod(dispositivo.constData(), 0), 0);
    const std::string motivo = Motivo([&] { Apri(coppia.A()); });
    ::chmod(dispositivo.constData(), prima.st_mode & 07777);
    EXPECT_EQ(motivo, (QStringLiteral("non hai i permessi su ") + coppia.A()
                       + QStringLiteral(": aggiungi il tuo utente al gruppo \u00AB")
                       + QFileInfo(QFile::decodeName(dispositivo)).group() + QStringLiteral("\u00BB"))
                          .toStdString());
}
