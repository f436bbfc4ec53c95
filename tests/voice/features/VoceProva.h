#pragma once

#include "ServerCantor.h"
#include "fonda/settings/FSettings.h"
#include "fui/log/FLog.h"
#include "support/TestFolder.h"
#include "voice/features/Voce.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

inline void PrintTo(const QString& testo, std::ostream* os)
{
    *os << '"' << testo.toStdString() << '"';
}

namespace Nivara::Test {

// True once the condition holds; false after the (generous) time: a hang guard, not a measure.
inline bool Infine(const std::function<bool()>& condizione, std::chrono::milliseconds limite = std::chrono::seconds(15))
{
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (!condizione()) {
        if (std::chrono::steady_clock::now() > fine)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The program log from the moment it is made.
class Registro {
public:
    Registro()
    {
        const auto recenti = FUI::FLog::Recent();
        da_ = recenti.empty() ? 0 : recenti.back()->Number;
    }

    int Conta(FUI::FLogLevel livello, const QString& testo) const
    {
        int n = 0;
        for (const auto& voce : FUI::FLog::Recent())
            n += voce->Number > da_ && voce->Level == livello && voce->Text == testo ? 1 : 0;
        return n;
    }
    int ContaInizio(FUI::FLogLevel livello, const QString& inizio) const
    {
        int n = 0;
        for (const auto& voce : FUI::FLog::Recent())
            n += voce->Number > da_ && voce->Level == livello && voce->Text.startsWith(inizio) ? 1 : 0;
        return n;
    }
    bool Contiene(const QString& pezzo) const
    {
        for (const auto& voce : FUI::FLog::Recent())
            if (voce->Number > da_ && voce->Text.contains(pezzo))
                return true;
        return false;
    }

private:
    std::int64_t da_ = 0;
};

inline QJsonObject Json(const std::string& corpo)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(corpo)).object();
}

inline RispostaCantor RispostaJson(const std::string& corpo, int stato = 200)
{
    RispostaCantor r;
    r.stato = stato;
    r.corpo = corpo;
    return r;
}

// An event stream that opens and stays open with keep-alives.
inline RispostaCantor FlussoAperto(std::vector<PassoFlusso> passi = {})
{
    RispostaCantor r;
    r.flusso = true;
    r.passi = std::move(passi);
    r.restaAperto = true;
    r.mantieni = ":\n";
    r.intervallo = std::chrono::milliseconds(500);
    return r;
}

// A settings store that lives as long as the process: the voice keeps the last one it was given.
// It never saves by itself (its folder goes with the case).
inline FONDA::FSettings* Tenuto(const QString& percorso)
{
    static auto* tenuti = new std::vector<std::unique_ptr<FONDA::FSettings>>;
    tenuti->push_back(FONDA::FSettings::Open(percorso));
    tenuti->back()->SetAutoSave(false);
    return tenuti->back().get();
}

inline const std::string kEventi = "/v1/voce/eventi?livello=0";

// A voice configured against a stand-in server, in a settings file of its own; stopped after each case.
class VoceConServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = Tenuto(cartella.File(QStringLiteral("nivara.ini")));
        server.Imposta(kEventi, FlussoAperto());
    }

    void TearDown() override
    {
        Voce::Ferma();
        EXPECT_TRUE(Voce::AttendiCompiti(20000));
    }

    void Accendi()
    {
        settings->Change(QStringLiteral("cantor.attivo"), true);
        settings->Change(QStringLiteral("cantor.indirizzo"), QString::fromStdString(server.Base()));
        Voce::Configura(*settings);
    }

    // The requests of a path, in order.
    std::vector<RichiestaRicevuta> Su(const std::string& percorso) const
    {
        std::vector<RichiestaRicevuta> trovate;
        for (auto& r : server.Richieste())
            if (r.percorso == percorso)
                trovate.push_back(r);
        return trovate;
    }

    TestFolder cartella;
    FONDA::FSettings* settings = nullptr;
    ServerCantor server;
};

} // namespace Nivara::Test
