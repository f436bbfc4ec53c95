#pragma once

#include "ChiaveProva.h"
#include "ServerProva.h"
#include "support/TestFolder.h"
#include "updates/flow/Aggiornamenti.h"
#include "updates/flow/AmbienteAggiornamenti.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

// A build made without the update check (-DNIVARA_AGGIORNAMENTI=OFF) has no flow to try against a site:
// the tests that need one say so and stop.
#define NIVARA_SALTA_SENZA_CONTROLLO()                                                                       \
    if (const auto senza = ::Nivara::Aggiornamenti::SenzaSito())                                             \
    GTEST_SKIP() << senza->toStdString()

namespace Nivara::Test {

// The maker's site as the update tests need it: a local server with signed lists (a key made for the run),
// packages served beside them, a private cache folder for the downloads, and "NIVARA_AGGIORNAMENTI" pointing at
// the list in use. The environment is changed only here, while no check runs.
class SitoProva {
public:
    static constexpr const char* Versione = "1.2.0"; // of the program under test
    static constexpr const char* Piattaforma = "linux-x64";

    SitoProva();
    ~SitoProva();

    ServerProva& Server() { return *server_; }
    const ChiaveProva& Chiave() const { return chiave_; }

    // The list path in use, "NIVARA_AGGIORNAMENTI" set to it.
    void Usa(const std::string& percorso);
    QUrl Elenco() const { return server_->Url(elenco_); }

    // Serves json at the list path in use and its signature (by firmatario, the site's key by default) beside it.
    void Pubblica(const QByteArray& json, const ChiaveProva* firmatario = nullptr);
    // A list of the version with the given package entries (JSON objects) and Italian notes.
    static QByteArray Lista(const QString& versione, const QByteArrayList& pacchetti = {},
                            const QString& note = QStringLiteral("novita' varie"));
    // Serves contenuto at percorso and gives the package entry announcing annunciato (the same by default).
    QByteArray Pacchetto(const std::string& percorso, const QByteArray& contenuto,
                         const QString& piattaforma = QString::fromLatin1(Piattaforma),
                         const QByteArray* annunciato = nullptr);

    // The build under test: version 1.2.0, the test key, "linux-x64"; installable or only announcing.
    AmbienteAggiornamenti Ambiente(bool installabile) const;

    // Where the packages of a version are kept, in this site's own cache folder.
    QString CartellaPacchetti(const QString& versione) const;
    // A fresh cache folder (nothing downloaded yet).
    void NuovaCache();

    static QString Sha(const QByteArray& dati);

private:
    ChiaveProva chiave_;
    std::unique_ptr<ServerProva> server_;
    std::unique_ptr<TestFolder> cache_;
    std::string elenco_ = "/download/aggiornamenti.json";
};

// Runs the Qt events (when there is an application) until fatto holds or a generous bound has passed; the
// bound only keeps a broken case from hanging.
bool Aspetta(const std::function<bool()>& fatto);

// The program log holds an entry with exactly this text.
bool NelLog(const QString& testo);
// The text of the newest warning of the program log.
QString UltimoAvviso();

} // namespace Nivara::Test
