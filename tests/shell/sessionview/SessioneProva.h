#pragma once

// What the session tests share: a settings file of their own, a shown window holding the session,
// a voice that only writes down what it is asked to say, and waits that keep the
// UI thread's events flowing.

#include "support/Entro.h"
#include "shell/sessionview/SessioneTerminale.h"

#include "connections/record/Connessione.h"
#include "fonda/settings/FSettings.h"
#include "fui/kit/KitTestApp.h"
#include "fui/log/FLog.h"
#include "support/CartellaImpostazioni.h"
#include "support/TestFolder.h"
#include "terminal/model/FTerminale.h"
#include "terminal/view/FTerminaleVista.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

namespace Nivara::Test {

// Says nothing: keeps what it was asked to say, and plays a dictation that hears a given text.
class VoceFinta : public IVoceSessione {
public:
    bool LeggiRighe() const override { return false; }
    bool Avvisi() const override { return true; }
    void Parla(const QString& testo, bool subito) override
    {
        std::lock_guard g(blocco_);
        detti_ << (subito ? QStringLiteral("!") : QString()) + testo;
    }
    void Zitto() override { ++zittiti; }
    bool InizioDettatura() override { return ++dettature_ > 0; }
    FONDA::FPromessa<std::optional<QString>> FineDettatura() override { return FONDA::FPromessa<std::optional<QString>>::Done(sentito); }
    bool InvioDettatura() const override { return invio; }

    QStringList Detti() const
    {
        std::lock_guard g(blocco_);
        return detti_;
    }

    std::optional<QString> sentito;
    bool invio = true;
    int dettature_ = 0;
    int zittiti = 0;

private:
    mutable std::mutex blocco_;
    QStringList detti_;
};

class SessioneProva : public ::testing::Test {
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
        SessioneTerminale::ImpostaVoce(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A saved TCP (or other network) connection to the loopback peer.
    Connessione Rete(const QString& nome, int porta, const QString& invio = QStringLiteral("CR"), bool eco = false,
                     bool lf = false, const QString& tipo = QStringLiteral("TCP"))
    {
        Connessione c;
        c.Nome = nome;
        c.Tipo = tipo;
        c.Host = QStringLiteral("127.0.0.1");
        c.Numero = porta;
        c.Invio = invio;
        c.Eco = eco;
        c.Lf = lf;
        c.Salva(*settings);
        return c;
    }

    // A session in a shown window, as the program has it.
    SessioneTerminale& Nuova(const std::optional<QString>& connessione = std::nullopt)
    {
        finestra = std::make_unique<QWidget>();
        auto* colonna = new QVBoxLayout(finestra.get());
        sessione = new SessioneTerminale(*settings, connessione, finestra.get());
        colonna->addWidget(sessione);
        finestra->resize(900, 520);
        finestra->show();
        QCoreApplication::processEvents();
        return *sessione;
    }

    // Also for tests outside this namespace.
    static bool Entro(const std::function<bool()>& condizione, int ms = 10000) { return Nivara::Test::Entro(condizione, ms); }

    QString Schermo() const { return sessione->McpSchermo(SessioneTerminale::RigheStorico); }
    bool SulloSchermo(const QString& testo) const
    {
        return Entro([&] { return Schermo().contains(testo); });
    }
    // Rows of the screen in use, without trailing blanks.
    QString Riga(int r) const
    {
        QString testo = sessione->Terminale().TestoRiga(r);
        while (!testo.isEmpty() && testo.back().isSpace())
            testo.chop(1);
        return testo;
    }

    // Log entries of this test.
    QStringList Log(FUI::FLogLevel livello) const
    {
        QStringList righe;
        for (const auto& voce : FUI::FLog::Recent())
            if (voce->Number > primoLog && voce->Level == livello)
                righe << voce->Text;
        return righe;
    }
    QStringList TuttoIlLog() const
    {
        QStringList righe;
        for (const auto& voce : FUI::FLog::Recent())
            if (voce->Number > primoLog)
                righe << voce->Text;
        return righe;
    }
    QString Prefisso() const { return QStringLiteral("[%1] ").arg(sessione->Id()); }

    CartellaImpostazioni cartella;
    std::unique_ptr<FONDA::FSettings> settings;
    std::unique_ptr<QWidget> finestra;
    SessioneTerminale* sessione = nullptr;
    std::int64_t primoLog = 0;
};

} // namespace Nivara::Test
