#pragma once

// What the macro tests share: a settings file of their own, a session in a shown window, loopback
// peers that record what arrives (and in which order) on a thread of their own, and waits that keep
// the UI thread's events flowing, so that the macro's timers run.

#include "support/Entro.h"
#include "connections/record/Connessione.h"
#include "fonda/settings/FSettings.h"
#include "fui/kit/KitTestApp.h"
#include "fui/log/FLog.h"
#include "shell/sessionview/SessioneTerminale.h"
#include "support/CartellaImpostazioni.h"
#include "support/TestFolder.h"
#include "support/PeerLoopback.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Nivara::Test {

// Lets the UI thread run for a while: for checks that something does NOT happen.
inline void Lascia(int ms)
{
    QElapsedTimer orologio;
    orologio.start();
    while (orologio.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// The far end of one connection: a thread keeps every chunk that arrives, in order.
class Registratore {
public:
    explicit Registratore(Capo capo) : capo_(std::move(capo))
    {
        lettore_ = std::thread([this] {
            char buffer[4096];
            while (!fine_.load()) {
                pollfd p{capo_.Fd(), POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const ssize_t n = ::recv(capo_.Fd(), buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                std::lock_guard g(blocco_);
                dati_.append(buffer, n);
            }
        });
    }
    ~Registratore()
    {
        fine_.store(true);
        lettore_.join();
    }
    Registratore(const Registratore&) = delete;
    Registratore& operator=(const Registratore&) = delete;

    QByteArray Dati() const
    {
        std::lock_guard g(blocco_);
        return dati_;
    }
    // Waits (events flowing) until what arrived satisfies the test.
    bool Attendi(const std::function<bool(const QByteArray&)>& pronto, int ms = 10000) const
    {
        return Entro([&] { return pronto(Dati()); }, ms);
    }
    bool AttendiFine(const QByteArray& coda) const
    {
        return Attendi([&](const QByteArray& d) { return d.endsWith(coda); });
    }

private:
    Capo capo_;
    std::thread lettore_;
    std::atomic<bool> fine_{false};
    mutable std::mutex blocco_;
    QByteArray dati_;
};

class MacroProva : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTheme();
        settings = cartella.Apri();
        const auto recenti = FUI::FLog::Recent();
        primoLog = recenti.empty() ? 0 : recenti.back()->Number;
    }

    void TearDown() override
    {
        if (sessione)
            sessione->Termina();
        finestra.reset();
        sessione = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A saved TCP connection to a loopback peer.
    void Rete(const QString& nome, int porta, const QString& invio = QStringLiteral("CR"))
    {
        Connessione c;
        c.Nome = nome;
        c.Tipo = QStringLiteral("TCP");
        c.Host = QStringLiteral("127.0.0.1");
        c.Numero = porta;
        c.Invio = invio;
        c.Lf = false;
        c.Salva(*settings);
    }

    // A session in a shown window, as the program has it.
    SessioneTerminale& Nuova()
    {
        finestra = std::make_unique<QWidget>();
        auto* colonna = new QVBoxLayout(finestra.get());
        sessione = new SessioneTerminale(*settings, std::nullopt, finestra.get());
        colonna->addWidget(sessione);
        finestra->resize(900, 520);
        finestra->show();
        QCoreApplication::processEvents();
        return *sessione;
    }

    // The session connected to a new saved connection of that name; the far end records.
    std::unique_ptr<Registratore> Collega(const QString& nome, Ascolto& ascolto,
                                          const QString& invio = QStringLiteral("CR"))
    {
        Rete(nome, ascolto.Porta(), invio);
        const auto errore = sessione->Connetti(nome);
        EXPECT_FALSE(errore.has_value()) << errore.value_or(QString()).toStdString();
        Capo capo = ascolto.Accetta();
        EXPECT_TRUE(capo.Valido());
        return std::make_unique<Registratore>(std::move(capo));
    }

    QStringList Log(FUI::FLogLevel livello) const
    {
        QStringList righe;
        for (const auto& voce : FUI::FLog::Recent())
            if (voce->Number > primoLog && voce->Level == livello)
                righe << voce->Text;
        return righe;
    }

    CartellaImpostazioni cartella;
    std::unique_ptr<FONDA::FSettings> settings;
    std::unique_ptr<QWidget> finestra;
    SessioneTerminale* sessione = nullptr;
    std::int64_t primoLog = 0;
};

} // namespace Nivara::Test
