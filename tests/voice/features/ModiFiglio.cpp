/*
 * Runs the test program's child modes: one writes the key and reads it back, the other connects
 * the voice, speaks and ends the process. ModoFiglio picks the mode from argv[1], and its result
 * becomes the exit status. Findings go to stdout as name=value lines for the parent to read.
 */
#include "ModiFiglio.h"

#include "fonda/settings/FSettings.h"
#include "voice/features/ChiaveCantor.h"
#include "voice/features/Voce.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace Nivara::Test {

namespace {

void Scrivi(const char* nome, const QString& valore)
{
    std::printf("%s=%s\n", nome, valore.toUtf8().constData());
    // Stdout is block buffered on a pipe, so the line is flushed at once and survives an abrupt
    // end.
    std::fflush(stdout);
}

int SenzaBus(const QString& ini)
{
    Scrivi("scrivi", ChiaveCantor::Scrivi(QStringLiteral("segreto-nuovo")).value_or(QStringLiteral("ok")));
    auto settings = FONDA::FSettings::Open(ini);
    const ChiaveCantor::Esito esito = ChiaveCantor::Leggi(*settings);
    Scrivi("chiave", esito.Chiave);
    Scrivi("errore", esito.Errore.value_or(QStringLiteral("nessuno")));
    return 0;
}

int Uscita(const QString& base, const QString& modo, const QString& ini)
{
    auto settings = FONDA::FSettings::Open(ini);
    settings->Change(QStringLiteral("cantor.attivo"), true);
    settings->Change(QStringLiteral("cantor.indirizzo"), base);
    Voce::Configura(*settings);
    // Waits about 10 s at most (1000 times 10 ms), then goes on and prints collegato=no.
    for (int i = 0; i < 1000 && !Voce::Collegato(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Scrivi("collegato", Voce::Collegato() ? QStringLiteral("si") : QStringLiteral("no"));
    // The server holds this reply back: a task is in the middle of its request when the process ends.
    Voce::Parla(QStringLiteral("arrivederci"), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Voce::Ferma();
    Scrivi("fermato", QStringLiteral("si"));
    // std::exit runs no destructors of locals, so settings here is still alive too; returning
    // destroys it before main's application object.
    if (modo == QLatin1String("exit"))
        std::exit(0);
    return 0;
}

} // namespace

int ModoFiglio(int argc, char** argv)
{
    const QString modo = QString::fromUtf8(argv[1]);
    if (modo == QLatin1String("--figlio-senza-bus") && argc >= 3)
        return SenzaBus(QString::fromUtf8(argv[2]));
    if (modo == QLatin1String("--figlio-uscita") && argc >= 5)
        return Uscita(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]));
    std::fprintf(stderr, "modo sconosciuto: %s\n", argv[1]);
    return 2;
}

} // namespace Nivara::Test
