/*
 * Implements the local update site, along with helpers that wait for a condition or search the
 * program log. Two environment variables connect it with the code under test: one holds the
 * address of the list, the other moves the cache into a temporary folder. Usa records the path
 * that Pubblica then serves at, so a test that wants another path calls Usa first. The variables
 * belong to the whole process, so two sites alive together would overwrite each other's settings.
 */
#include "SitoProva.h"

#include "fui/log/FLog.h"
#include "updates/flow/Aggiornamenti.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdlib>

namespace Nivara::Test {

// The server is created first because Usa asks it for the address.
SitoProva::SitoProva() : server_(std::make_unique<ServerProva>())
{
    NuovaCache();
    Usa(elenco_);
}

SitoProva::~SitoProva()
{
    unsetenv(Aggiornamenti::VariabileIndirizzo);
}

void SitoProva::Usa(const std::string& percorso)
{
    elenco_ = percorso;
    setenv(Aggiornamenti::VariabileIndirizzo, Elenco().toString().toUtf8().constData(), 1);
}

void SitoProva::NuovaCache()
{
    // The new folder is made before the assignment destroys the old one.
    cache_ = std::make_unique<TestFolder>();
    setenv("XDG_CACHE_HOME", cache_->Path().toUtf8().constData(), 1);
}

void SitoProva::Pubblica(const QByteArray& json, const ChiaveProva* firmatario)
{
    RispostaProva lista;
    lista.corpo = json.toStdString();
    server_->Imposta(elenco_, lista);
    RispostaProva firma;
    // The signature covers exactly the bytes served as the list; the newline belongs to the
    // signature file alone.
    firma.corpo = (firmatario ? firmatario : &chiave_)->Firma(json).toStdString() + "\n";
    server_->Imposta(elenco_ + ".sig", firma);
}

QByteArray SitoProva::Lista(const QString& versione, const QByteArrayList& pacchetti, const QString& note)
{
    // The values are inserted without JSON escaping, so they must not contain quotes or
    // backslashes.
    return "{\"versione\":\"" + versione.toUtf8() + "\",\"data\":\"2025-03-01T10:00:00Z\",\"note\":{\"it\":\""
           + note.toUtf8() + "\",\"en\":\"news\"},\"pacchetti\":[" + pacchetti.join(',') + "]}";
}

QByteArray SitoProva::Pacchetto(const std::string& percorso, const QByteArray& contenuto, const QString& piattaforma,
                                const QByteArray* annunciato)
{
    RispostaProva r;
    r.corpo = contenuto.toStdString();
    server_->Imposta(percorso, r);
    const QByteArray& vero = annunciato ? *annunciato : contenuto;
    return "{\"url\":\"" + server_->Url(percorso).toString().toUtf8() + "\",\"piattaforma\":\""
           + piattaforma.toUtf8() + "\",\"sha256\":\"" + Sha(vero).toUtf8() + "\",\"byte\":"
           + QByteArray::number(vero.size()) + "}";
}

AmbienteAggiornamenti SitoProva::Ambiente(bool installabile) const
{
    AmbienteAggiornamenti ambiente = AmbienteAggiornamenti::DiQuestaBuild();
    ambiente.VersioneProgramma = QString::fromLatin1(Versione);
    ambiente.ChiavePubblica = chiave_.Pubblica();
    ambiente.Piattaforma = QString::fromLatin1(Piattaforma);
    // No value means that nothing prevents the installation.
    ambiente.NonInstallabile = installabile ? std::nullopt : AmbienteAggiornamenti::NonInstallabileDiQuestaBuild();
    ambiente.CartellaProgramma = QStringLiteral("/home/utente/nivara");
    ambiente.CartelleDiSistema = {QStringLiteral("/opt")};
    return ambiente;
}

QString SitoProva::CartellaPacchetti(const QString& versione) const
{
    return cache_->Path() + QStringLiteral("/NIVARA_aggiornamenti/") + versione;
}

QString SitoProva::Sha(const QByteArray& dati)
{
    return QString::fromLatin1(QCryptographicHash::hash(dati, QCryptographicHash::Sha256).toHex());
}

bool Aspetta(const std::function<bool()>& fatto)
{
    const QDeadlineTimer limite(30000);
    // The condition is tested before the limit, so it is tried at least once.
    while (!fatto()) {
        if (limite.hasExpired())
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

bool NelLog(const QString& testo)
{
    for (const auto& voce : FUI::FLog::Recent())
        if (voce->Text == testo)
            return true;
    return false;
}

QString UltimoAvviso()
{
    // The newest entry is at the end, so the last warning met wins; empty if there is none.
    QString ultimo;
    for (const auto& voce : FUI::FLog::Recent())
        if (voce->Level == FUI::FLogLevel::Warning)
            ultimo = voce->Text;
    return ultimo;
}

} // namespace Nivara::Test
