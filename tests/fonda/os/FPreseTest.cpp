#include "fonda/os/FIdentita.h"
#include "fonda/os/FIndirizzoIp.h"
#include "fonda/os/FPresaLocale.h"
#include "fonda/os/FPresaTcp.h"

#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <thread>
#include <vector>

#include <cerrno>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using FONDA::FPresaLocale;
using FONDA::FPresaTcp;

namespace {

// A listening socket on 127.0.0.1 with a port of the system's choosing.
struct Ascolto {
    Ascolto()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in indirizzo{};
        indirizzo.sin_family = AF_INET;
        indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t lunghezza = sizeof indirizzo;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza), 0);
        porta = ntohs(indirizzo.sin_port);
    }
    ~Ascolto() { ::close(fd); }
    int fd = -1;
    int porta = 0;
};

std::chrono::steady_clock::time_point Tra(int millisecondi)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(millisecondi);
}

} // namespace

TEST(FPresaTcp, ConnectsExchangesAndEndsABlockedReceiveFromAnotherThread)
{
    Ascolto ascolto;
    QString errore;
    const int presa = FPresaTcp::Connetti(QStringLiteral("localhost"), ascolto.porta, Tra(10000), errore);
    ASSERT_GE(presa, 0) << errore.toStdString();
    const int altro = ::accept(ascolto.fd, nullptr, nullptr);
    ASSERT_GE(altro, 0);

    ASSERT_EQ(FPresaTcp::Invia(presa, "ciao", 4), 4);
    char buffer[16] = {};
    ASSERT_EQ(::recv(altro, buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(QByteArray(buffer, 4), "ciao");
    ASSERT_EQ(::send(altro, "eco", 3, 0), 3);
    EXPECT_EQ(FPresaTcp::Ricevi(presa, buffer, sizeof buffer), 3);

    // Blocking: the read waits until another thread ends the connection.
    std::thread([presa] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        FPresaTcp::Interrompi(presa);
    }).detach();
    EXPECT_EQ(FPresaTcp::Ricevi(presa, buffer, sizeof buffer), 0);
    EXPECT_EQ(::recv(altro, buffer, sizeof buffer, 0), 0); // the far end sees the end

    // The far end gone: writing fails with a number, and no SIGPIPE ends this process.
    ::close(altro);
    qsizetype esito = 0;
    for (int i = 0; i < 100 && esito >= 0; ++i)
        esito = FPresaTcp::Invia(presa, "x", 1);
    EXPECT_LT(esito, 0);
    FPresaTcp::Chiudi(presa);
}

TEST(FPresaTcp, FailuresComeInWords)
{
    int libera = 0;
    {
        Ascolto chiusa; // a port nobody listens on once this is gone
        libera = chiusa.porta;
    }
    QString errore;
    EXPECT_EQ(FPresaTcp::Connetti(QStringLiteral("127.0.0.1"), libera, Tra(10000), errore), -1);
    EXPECT_EQ(errore, FPresaTcp::Messaggio(ECONNREFUSED));
    EXPECT_EQ(FPresaTcp::Connetti(QStringLiteral("nome.non.valido.invalid"), 80, Tra(10000), errore), -1);
    EXPECT_FALSE(errore.isEmpty());
    // A deadline already gone: the attempt in progress is given up.
    EXPECT_EQ(FPresaTcp::Connetti(QStringLiteral("192.0.2.1"), 9, Tra(0), errore), -1);
    EXPECT_FALSE(errore.isEmpty());
}

TEST(FPresaLocale, PeerUserWholeWritesAndNoSigpipe)
{
    int coppia[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, coppia), 0);
    EXPECT_EQ(FPresaLocale::UtentePari(coppia[0]), FONDA::FIdentita::IdUtente());
    EXPECT_FALSE(FPresaLocale::UtentePari(-1));

    const QByteArray molti(1024 * 1024, 'm');
    QByteArray letti;
    std::thread lettore([&] {
        char buffer[65536];
        qsizetype n = 0;
        while ((n = FPresaLocale::Leggi(coppia[1], buffer, sizeof buffer)) > 0)
            letti.append(buffer, n);
    });
    EXPECT_TRUE(FPresaLocale::ScriviTutto(coppia[0], molti.constData(), molti.size()));
    FPresaLocale::Interrompi(coppia[0]);
    lettore.join();
    EXPECT_EQ(letti, molti);

    FPresaLocale::Chiudi(coppia[1]);
    EXPECT_FALSE(FPresaLocale::ScriviTutto(coppia[0], "x", 1)); // a signal would have ended the test here
    EXPECT_EQ(errno, EPIPE);
    FPresaLocale::Chiudi(coppia[0]);

    // Not a socket: plain writes.
    int tubo[2] = {-1, -1};
    ASSERT_EQ(::pipe(tubo), 0);
    EXPECT_TRUE(FPresaLocale::ScriviTutto(tubo[1], "abc", 3));
    char tre[3] = {};
    EXPECT_EQ(FPresaLocale::Leggi(tubo[0], tre, 3), 3);
    ::close(tubo[0]);
    ::close(tubo[1]);
}

TEST(FPresaLocale, WhatIsAtAPipePath)
{
    Nivara::Test::TestFolder cartella;
    const QString percorso = cartella.File(QStringLiteral("pipe"));
    const FONDA::FIdUtente io = FONDA::FIdentita::IdUtente();
    EXPECT_EQ(FPresaLocale::Esamina(percorso, io, nullptr), FPresaLocale::Voce::Manca);

    const int presa = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un indirizzo{};
    indirizzo.sun_family = AF_UNIX;
    const QByteArray nome = QFile::encodeName(percorso);
    ASSERT_LE(nome.size(), FPresaLocale::LunghezzaMassima());
    ::memcpy(indirizzo.sun_path, nome.constData(), static_cast<size_t>(nome.size()));
    ASSERT_EQ(::bind(presa, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo), 0);
    EXPECT_EQ(FPresaLocale::Esamina(percorso, io, nullptr), FPresaLocale::Voce::Nostra);
    EXPECT_EQ(FPresaLocale::Esamina(percorso, io + 1, nullptr), FPresaLocale::Voce::Estranea);
    EXPECT_EQ(FPresaLocale::Esamina(cartella.Path(), io, nullptr), FPresaLocale::Voce::Estranea); // a folder
    EXPECT_EQ(FPresaLocale::Rimuovi(percorso), 0);
    EXPECT_EQ(FPresaLocale::Esamina(percorso, io, nullptr), FPresaLocale::Voce::Manca);
    EXPECT_EQ(FPresaLocale::Rimuovi(percorso), 0); // gone already
    ::close(presa);

    int errore = 0;
    Nivara::Test::WriteAll(cartella.File(QStringLiteral("file")), "x");
    EXPECT_EQ(FPresaLocale::Esamina(cartella.File(QStringLiteral("file/sotto")), io, &errore),
              FPresaLocale::Voce::Errore);
    EXPECT_EQ(errore, ENOTDIR);
}

TEST(FIdentita, TheUserAndTheProcessAsTheSystemKnowsThem)
{
    EXPECT_EQ(FONDA::FIdentita::IdUtente(), ::geteuid());
    EXPECT_EQ(FONDA::FIdentita::IdProcesso(), ::getpid());
    const passwd* voce = ::getpwuid(::geteuid());
    const QString atteso = voce ? QString::fromLocal8Bit(voce->pw_name) : QString::number(::geteuid());
    // Asked from several threads at once, every answer is the same.
    std::vector<QString> nomi(8);
    std::vector<std::thread> fili;
    for (QString& nome : nomi)
        fili.emplace_back([&nome] {
            for (int i = 0; i < 200; ++i)
                nome = FONDA::FIdentita::NomeUtente();
        });
    for (std::thread& filo : fili)
        filo.join();
    for (const QString& nome : nomi)
        EXPECT_EQ(nome, atteso);
}

TEST(FIndirizzoIp, NumericAddresses)
{
    using V4 = std::array<std::uint8_t, 4>;
    EXPECT_EQ(FONDA::FIndirizzoIp::Ipv4("127.0.0.1"), (V4{127, 0, 0, 1}));
    EXPECT_EQ(FONDA::FIndirizzoIp::Ipv4("10.20.30.40"), (V4{10, 20, 30, 40}));
    for (const char* non : {"", "localhost", "1.2.3", "256.1.1.1", "1.2.3.4.5", "::1", "127.0.0.1 "})
        EXPECT_FALSE(FONDA::FIndirizzoIp::Ipv4(non)) << non;

    const auto uno = FONDA::FIndirizzoIp::Ipv6("::1");
    ASSERT_TRUE(uno);
    EXPECT_EQ((*uno)[15], 1);
    const auto mappato = FONDA::FIndirizzoIp::Ipv6("::ffff:127.0.0.2");
    ASSERT_TRUE(mappato);
    EXPECT_EQ((*mappato)[10], 0xFF);
    EXPECT_EQ((*mappato)[12], 127);
    EXPECT_EQ((*mappato)[15], 2);
    for (const char* non : {"", "127.0.0.1", ":::", "[::1]", "fe80::1%lo"})
        EXPECT_FALSE(FONDA::FIndirizzoIp::Ipv6(non)) << non;
}
