#pragma once

// What the window tests share: a settings file of their own, the main window as the program makes
// it, loopback peers for real connections, a count of the saves of the settings file, and waits that
// keep the UI thread's events flowing.

#include "support/Entro.h"
#include "shell/windows/FinestraPrincipale.h"

#include "connections/record/Connessione.h"
#include "fonda/settings/FSettings.h"
#include "fui/kit/KitTestApp.h"
#include "fui/log/FLog.h"
#include "shell/sessionview/SessioneTerminale.h"
#include "support/CartellaImpostazioni.h"
#include "support/TestFolder.h"
#include "support/PeerLoopback.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include <sys/inotify.h>
#include <unistd.h>

namespace Nivara::Test {

// Counts how often a file is put in place by a rename (the way the settings store saves), from the
// moment it is made. The kernel queues the events as the renames happen, so a count taken after an
// operation is exact.
class Salvataggi {
public:
    Salvataggi(const QString& cartella, QString nome) : nome_(std::move(nome))
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || inotify_add_watch(fd_, QFile::encodeName(cartella).constData(), IN_MOVED_TO) < 0)
            ADD_FAILURE() << "inotify: " << std::strerror(errno);
    }
    ~Salvataggi()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Salvataggi(const Salvataggi&) = delete;
    Salvataggi& operator=(const Salvataggi&) = delete;

    int Conta()
    {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n;) {
                const auto* evento = reinterpret_cast<const inotify_event*>(buffer + i);
                if (evento->len > 0 && QString::fromUtf8(evento->name) == nome_)
                    ++conte_;
                i += static_cast<ssize_t>(sizeof(inotify_event) + evento->len);
            }
        }
        return conte_;
    }

private:
    QString nome_;
    int fd_ = -1;
    int conte_ = 0;
};

class FinestraProva : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTheme();
        // The program quits with its main window; a test process must go on.
        QApplication::setQuitOnLastWindowClosed(false);
        // The assistant's pipe of every window here is this process's own, never the user's.
        qputenv("NIVARA_PIPE", "nivara-prova-" + QByteArray::number(QCoreApplication::applicationPid()));
        Apri();
        const auto recenti = FUI::FLog::Recent();
        primoLog = recenti.empty() ? 0 : recenti.back()->Number;
    }

    void TearDown() override
    {
        finestra.reset();
        Smaltisci();
    }

    void Apri() { settings = cartella.Apri(); }
    void Scrivi(const QByteArray& testo) { settings = cartella.Apri(testo); }
    QString File() const { return QString::fromUtf8(cartella.Testo()); }

    // The main window, shown and active.
    FinestraPrincipale& Mostra()
    {
        finestra = std::make_unique<FinestraPrincipale>(*settings);
        finestra->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(finestra.get()));
        Attiva(finestra.get());
        return *finestra;
    }

    static void Attiva(QWidget* finestra)
    {
        finestra->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(finestra));
    }

    // Objects given to deleteLater are gone.
    static void Smaltisci()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A saved TCP connection to a loopback peer.
    void Rete(const QString& nome, int porta)
    {
        Connessione c;
        c.Nome = nome;
        c.Tipo = QStringLiteral("TCP");
        c.Host = QStringLiteral("127.0.0.1");
        c.Numero = porta;
        c.Invio = QStringLiteral("CR");
        c.Lf = false;
        c.Salva(*settings);
    }

    // Also for tests outside this namespace.
    static bool Entro(const std::function<bool()>& condizione, int ms = 10000) { return Nivara::Test::Entro(condizione, ms); }

    static bool SulloSchermo(const SessioneTerminale& sessione, const QString& testo)
    {
        return Entro([&] { return sessione.McpSchermo(0).contains(testo); });
    }

    // Log texts written since the test began.
    QStringList Log() const
    {
        QStringList righe;
        for (const auto& voce : FUI::FLog::Recent())
            if (voce->Number > primoLog)
                righe << voce->Text;
        return righe;
    }

    static QString Numero(const SessioneTerminale* sessione) { return QString::number(sessione->Id()); }

    CartellaImpostazioni cartella;
    std::unique_ptr<FONDA::FSettings> settings;
    std::unique_ptr<FinestraPrincipale> finestra;
    std::int64_t primoLog = 0;
};

} // namespace Nivara::Test
