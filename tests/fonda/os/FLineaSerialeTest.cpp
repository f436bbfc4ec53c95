#include "fonda/os/FLineaSeriale.h"

#include "fonda/os/posix/FSerialLinea.h"
#include "fonda/os/posix/FSerialVelocita.h"

#include "support/CoppiaSocat.h"

#include <gtest/gtest.h>

#include <QFile>

#include <stdexcept>
#include <string>
#include <thread>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using FONDA::FLineaSeriale;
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
        const std::shared_ptr<FLineaSeriale> linea = Apri(coppia.A(), baud);
        const int fd = ::open(QFile::encodeName(coppia.A()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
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
