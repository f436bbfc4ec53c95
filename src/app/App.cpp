#include "app/App.h"
#include "fonda/os/FErroriSistema.h"

#include "app/Lingua.h"
#include "app/SegnaliArresto.h"
#include "fonda/log/FLog.h"
#include "fonda/os/FIdentita.h"
#include "fonda/settings/FSettings.h"
#include "fui/dialogs/FDialog.h"
#include "fui/log/FLog.h"
#include "fui/kit/FStyles.h"
#include "fui/log/FLogUi.h"
#include "fui/themes/FTheme.h"
#include "fui/themes/FThemes.h"
#include "fui/window/FWindowPlace.h"
#include "shell/look/Marchio.h"
#include "shell/look/TemiColori.h"
#include "shell/windows/FinestraPrincipale.h"

#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Nivara {

namespace {
constexpr int kSlot = 9;

// The toolkit's own diagnostics stay out of the program log; from warnings upward they go to stderr.
void MessaggiQt(QtMsgType tipo, const QMessageLogContext&, const QString& testo)
{
    // Compared one by one because QtMsgType is not ordered by severity: QtInfoMsg has a higher
    // value than QtFatalMsg.
    if (tipo == QtDebugMsg || tipo == QtInfoMsg)
        return;
    std::fprintf(stderr, "Qt: %s\n", testo.toLocal8Bit().constData());
}

// Later rules win over the kit's: the minimum sizes and inner paddings of the common controls.
FUI::FStyles RegoleDelProgramma()
{
    FUI::FStyles regole;
    regole.For("QLineEdit").Set("min-height", "24px").Set("padding", "2px 6px 2px 6px");
    regole.For("QComboBox").Set("min-height", "24px").Set("padding", "1px 0px 1px 8px");
    regole.For("QCheckBox").Set("min-height", "24px");
    regole.For("QPushButton").Set("min-height", "24px").Set("padding", "2px 10px 2px 10px");
    return regole;
}
} // namespace

// Defined here, where the types held by unique_ptr are complete; the header only forward-declares
// them.
App::App() = default;
App::~App() = default;

QString App::CartellaImpostazioni()
{
    const QString scelta = qEnvironmentVariable("NIVARA_CARTELLA");
    if (scelta.isEmpty())
        return FONDA::FSettings::Folder("NIVARA");
    // Made as the user's alone, like the folder of the default place.
    if (const QString errore = FONDA::FSettings::MakeFolder(scelta); !errore.isEmpty())
        throw std::runtime_error("la cartella \xC2\xAB" + scelta.toStdString() + "\xC2\xBB non si crea: " +
                                 errore.toStdString());
    return QDir(scelta).absolutePath();
}

void App::Prepara()
{
    SegnaliArresto::Prepara();
    cartella_ = CartellaImpostazioni();
    settings_ = FONDA::FSettings::Open(QDir(cartella_).filePath("nivara.ini"));

    FUI::FLog::ConsoleEcho = false;
    percorsoLog_ = QDir(cartella_).filePath(FileLog(FONDA::FNamedLock::RuntimeFolder(cartella_)));
    try {
        FUI::FLog::Start("NIVARA", FinestraPrincipale::Versione(), percorsoLog_);
    } catch (const std::exception& e) {
        // A settings folder the program cannot write to (read-only, another user's) does not stop it: the
        // log goes to standard error alone, and the window tells the user once it shows.
        logNonAperto_ = QString::fromUtf8(e.what());
        percorsoLog_.clear();
        FUI::FLog::SetConsoleWriter(
            [](const QByteArray& riga) {
                std::fwrite(riga.constData(), 1, static_cast<std::size_t>(riga.size()), stderr);
                std::fflush(stderr);
            },
            false);
        FUI::FLog::ConsoleEcho = true;
        FUI::FLog::Start("NIVARA", FinestraPrincipale::Versione(), QString());
    }
    FUI::FLog::CatchUnhandled();
    FONDA::FLog::Start();
    FUI::FLogUi::Collega();

    if (const auto errore = settings_->LoadError())
        FUI::FLog::Warning("impostazioni non lette: " + *errore);
    // A save nobody waited for (the delayed one) that fails is told to the user, not only to the log.
    settings_->SetSaveFailed([](const QString& motivo) {
        QMetaObject::invokeMethod(qApp, [motivo] { AvvisaNonSalvate(motivo); }, Qt::QueuedConnection);
    });
}

void App::AvvisaNonSalvate(const QString& motivo)
{
    FUI::FLog::Error(QStringLiteral("impostazioni non salvate: ") + motivo);
    // One notice at a time: a disk that stays full fails every later save too.
    static bool aperto = false;
    if (aperto || !qApp)
        return;
    aperto = true;
    FUI::FDialog::Warning(QApplication::activeWindow(),
                          QStringLiteral("Le impostazioni non sono state salvate: ") + motivo +
                              QStringLiteral("\n\nIl prossimo salvataggio riprova."),
                          QStringLiteral("NIVARA"))
        .Then([] { aperto = false; });
}

QString App::FileLog(const QString& lockFolder)
{
    const QString utente = FONDA::FIdentita::NomeUtente();
    for (int n = 1; n <= kSlot; ++n) {
        FONDA::FNamedLock lock;
        if (lock.TryAcquire(lockFolder, "NIVARA_LOG_" + utente + "_" + QString::number(n))) {
            slot_ = std::move(lock);
            return n == 1 ? QStringLiteral("nivara.log") : "nivara-" + QString::number(n) + ".log";
        }
    }
    return "nivara-" + QString::number(FONDA::FIdentita::IdProcesso()) + ".log";
}

int App::Esegui(int& argc, char** argv)
{
    qInstallMessageHandler(MessaggiQt);
    QApplication app(argc, argv);
    app.setApplicationName("NIVARA");
    Initialize(app);
    segnali_ = std::make_unique<SegnaliArresto>([this](int s) { Arresta(s); });
    OnFrameworkInitializationCompleted();
    const int codice = app.exec();
    // Signal delivery ends before the window goes, and the window goes while the QApplication is
    // still alive, as Qt requires of widgets.
    segnali_.reset();
    finestra_.reset();
    return codice;
}

void App::Initialize(QApplication& app)
{
    Lingua::Italiano(app);
    // Every window and dialog opens wholly inside its screen.
    FUI::FWindowPlace::Everywhere();
    if (QStyle* stile = QStyleFactory::create("Fusion"))
        app.setStyle(stile);
    FUI::FThemes::Standard().Put();
    Marchio::Colori(&app);
    FUI::FStyles::Clean().Apply(&app);
    RegoleDelProgramma().Apply(&app);
    FUI::FTheme::Remember(*settings_, "finestra.tema", FUI::FThemeMode::System);
    TemiColori::Accento(TemiColori::Trova(settings_->GetString("terminale.colori", TemiColori::ComeLaFinestra)), &app);
}

void App::OnFrameworkInitializationCompleted()
{
    finestra_ = std::make_unique<FinestraPrincipale>(*settings_);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
        FUI::FLog::Info("NIVARA chiuso");
        FUI::FLog::Stop();
    });
    finestra_->show();
    if (!logNonAperto_.isEmpty()) {
        FUI::FLog::Warning(logNonAperto_);
        const QString testo = QStringLiteral("NIVARA non riesce a scrivere il registro nella cartella delle "
                                             "impostazioni:\n") +
                              logNonAperto_ +
                              QStringLiteral("\n\nPer questa volta il registro va solo sullo standard error.");
        QTimer::singleShot(0, finestra_.get(), [this, testo] {
            FUI::FDialog::Warning(finestra_.get(), testo, QStringLiteral("NIVARA"));
        });
    }
}

void App::Arresta(int segnale)
{
    FUI::FLog::Info("segnale " + QString::number(segnale) + " ricevuto, chiudo");
    if (finestra_ && finestra_->isVisible())
        finestra_->ChiudiSenzaChiedere(); // a stop signal asks nobody
    else
        QCoreApplication::quit();
}

} // namespace Nivara
