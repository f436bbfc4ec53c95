#include "voice/features/CompitiVoce.h"

#include "fui/log/FLog.h"
#include "fonda/text/Ansi.h"
#include "voice/client/ClienteCantor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace Nivara {

namespace {

// How long the end of the program waits for tasks once their clients are disposed.
constexpr std::chrono::seconds kAttesaFinale{10};

class Registro {
public:
    std::mutex mutex;
    std::condition_variable vuoto;
    int attivi = 0;
    bool chiuso = false; // the process is ending: no new task
    bool routine = false;
    std::vector<std::weak_ptr<Cantor::Client::ClienteCantor>> clienti;

    // Ends the requests of every followed client, then waits for the tasks.
    void Chiudi(bool finale)
    {
        std::vector<std::shared_ptr<Cantor::Client::ClienteCantor>> vivi;
        {
            std::lock_guard lock(mutex);
            if (finale)
                chiuso = true;
            for (const auto& debole : clienti)
                if (auto cliente = debole.lock())
                    vivi.push_back(std::move(cliente));
            clienti.clear();
        }
        for (const auto& cliente : vivi)
            cliente->Dispose();
        vivi.clear();
        std::unique_lock lock(mutex);
        vuoto.wait_for(lock, kAttesaFinale, [this] { return attivi == 0; });
    }
};

// Ends the program's tasks at process exit. Made right after what the tasks use, so that it is destroyed
// before those.
struct Sentinella {
    ~Sentinella();
};

Registro& R()
{
    static Registro* registro = [] {
        // What tasks touch is made first, so that its statics outlive the sentinel below.
        (void)FUI::FLog::Pending();
        (void)FONDA::RENDER::Ansi();
        (void)QLocale().toString(1.5, 'f', 1);
        (void)QDateTime::currentDateTime();
        return new Registro; // never destroyed: a task past the final wait may still touch it
    }();
    static Sentinella sentinella;
    return *registro;
}

Sentinella::~Sentinella()
{
    R().Chiudi(true);
}

void DopoApplicazione()
{
    {
        std::lock_guard lock(R().mutex);
        R().routine = false;
    }
    R().Chiudi(false);
}

} // namespace

bool CompitiVoce::Avvia(std::function<void()> compito)
{
    Registro& r = R();
    {
        std::lock_guard lock(r.mutex);
        if (r.chiuso)
            return false;
        if (!r.routine && QCoreApplication::instance()) {
            // The main window closes, then the application object goes: the tasks end with it.
            qAddPostRoutine(&DopoApplicazione);
            r.routine = true;
        }
        ++r.attivi;
    }
    try {
        std::thread([compito = std::move(compito)]() mutable {
            try {
                compito();
            } catch (const std::exception& errore) {
                FUI::FLog::Error(QStringLiteral("voce: compito fallito"), errore);
            } catch (...) {
                FUI::FLog::Error(QStringLiteral("voce: compito fallito"));
            }
            // What the task holds (a client, say) is released before it counts as done.
            compito = nullptr;
            Registro& r = R();
            {
                std::lock_guard lock(r.mutex);
                --r.attivi;
            }
            r.vuoto.notify_all();
        }).detach();
    } catch (const std::system_error& errore) {
        {
            std::lock_guard lock(r.mutex);
            --r.attivi;
        }
        r.vuoto.notify_all();
        FUI::FLog::Warning(QStringLiteral("voce: compito non avviato: ") + QString::fromLocal8Bit(errore.what()));
        return false;
    }
    return true;
}

void CompitiVoce::Segui(const std::shared_ptr<Cantor::Client::ClienteCantor>& cliente)
{
    if (!cliente)
        return;
    Registro& r = R();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.clienti, [](const auto& debole) { return debole.expired(); });
    r.clienti.push_back(cliente);
}

bool CompitiVoce::Attendi(std::chrono::milliseconds limite)
{
    Registro& r = R();
    std::unique_lock lock(r.mutex);
    return r.vuoto.wait_for(lock, limite, [&r] { return r.attivi == 0; });
}

int CompitiVoce::Attivi()
{
    Registro& r = R();
    std::lock_guard lock(r.mutex);
    return r.attivi;
}

} // namespace Nivara
