#pragma once

#include "fonda/lock/FNamedLock.h"

#include <QString>

#include <memory>

class QApplication;

namespace FONDA {
class FSettings;
}

namespace Nivara {

class FinestraPrincipale;
class SegnaliArresto;

// The desktop program: settings folder and store, log slot and log, the GUI
// application, its look and the main window.
class App {
public:
    App();
    ~App();

    // Before the GUI starts: settings folder, settings store, program log.
    // Throws std::runtime_error when the settings folder cannot be created.
    void Prepara();

    // Reserves a log-file slot of this user in lockFolder and names its file.
    QString FileLog(const QString& lockFolder);

    // Starts the GUI with the given arguments and runs it to the end; the toolkit's exit code.
    int Esegui(int& argc, char** argv);

    FONDA::FSettings& Settings() { return *settings_; }
    const QString& Cartella() const { return cartella_; }
    const QString& PercorsoLog() const { return percorsoLog_; }

    // The settings folder: "NIVARA_CARTELLA" when set and not empty (created), else the user's own.
    static QString CartellaImpostazioni();

private:
    void Initialize(QApplication& app);
    void OnFrameworkInitializationCompleted();
    void Arresta(int segnale);
    static void AvvisaNonSalvate(const QString& motivo);

    QString cartella_;
    QString percorsoLog_;
    QString logNonAperto_; // why the log file could not be opened: the log is on standard error alone
    std::unique_ptr<FONDA::FSettings> settings_;
    FONDA::FNamedLock slot_;
    std::unique_ptr<FinestraPrincipale> finestra_;
    std::unique_ptr<SegnaliArresto> segnali_;
};

} // namespace Nivara
