#include "transport/serial/TrasportoSeriale.h"

#include "transport/serial/FormatoSeriale.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <exception>
#include <map>
#include <mutex>

namespace Nivara {

namespace {

// The devices this program holds open, links resolved, and the session of each: whoever finds one taken
// is told which session has it.
struct Aperti {
    std::mutex blocco;
    std::map<QString, int> sessioni;
};

Aperti& Registro()
{
    static Aperti aperti;
    return aperti;
}

QString Dispositivo(const QString& porta)
{
    const QString vero = QFileInfo(porta).canonicalFilePath();
    return vero.isEmpty() ? porta : vero;
}

} // namespace

TrasportoSeriale::TrasportoSeriale(const QString& porta, int velocita, const QString& formato, int sessione,
                                   std::optional<QStringList> cartelleBlocchi)
    : porta_(std::make_unique<FONDA::FSerialPort>(std::move(cartelleBlocchi))), nomePorta_(porta),
      velocita_(velocita), formato_(formato), sessione_(sessione)
{
}

TrasportoSeriale::~TrasportoSeriale()
{
    Chiudi();
}

QString TrasportoSeriale::Nome() const
{
    return nomePorta_ + QLatin1Char(' ') + QString::number(velocita_) + QLatin1Char(' ') + formato_;
}

QString TrasportoSeriale::Errore() const
{
    return errore_;
}

void TrasportoSeriale::SetRicevuti(RicevutiFn ricevuti)
{
    ricevuti_ = std::move(ricevuti);
}

void TrasportoSeriale::SetChiuso(ChiusoFn chiuso)
{
    chiuso_ = std::move(chiuso);
}

bool TrasportoSeriale::Apri()
{
    try {
        const FormatoSeriale::Formato formato = FormatoSeriale::Leggi(formato_);
        porta_->SetRicevutiByte([this](const char* dati, int numero) {
            if (ricevuti_)
                ricevuti_(dati, numero);
        });
        porta_->SetPortaPersa([this](const QString& motivo) {
            if (chiuso_)
                chiuso_(motivo);
        });
        const QString dispositivo = Dispositivo(nomePorta_);
        Aperti& aperti = Registro();
        std::lock_guard guardia(aperti.blocco);
        if (const auto presa = aperti.sessioni.find(dispositivo); presa != aperti.sessioni.end()) {
            // A holder of no session is this very process.
            const qint64 processo = QCoreApplication::applicationPid();
            errore_ = presa->second > 0 ? FONDA::FPortaOccupata::InUso(nomePorta_)
                                              + QStringLiteral(" dalla sessione %1 di NIVARA").arg(presa->second)
                                        : QString::fromUtf8(FONDA::FPortaOccupata(nomePorta_, processo).what());
            return false;
        }
        if (!porta_->open(nomePorta_, velocita_, formato.Parita, formato.Bit, formato.Stop,
                          FONDA::FSerialHandshake::None)) {
            errore_ = porta_->LastError();
            return false;
        }
        dispositivo_ = dispositivo;
        aperti.sessioni[dispositivo_] = sessione_;
        return true;
    } catch (const std::exception& guasto) {
        errore_ = QString::fromUtf8(guasto.what());
        return false;
    }
}

void TrasportoSeriale::Chiudi()
{
    // First, so that closing is never reported as a loss. close() also collects the
    // reading thread of a port that was lost, so nothing of it stays behind.
    porta_->SetPortaPersa({});
    porta_->close();
    if (dispositivo_.isEmpty())
        return;
    Aperti& aperti = Registro();
    std::lock_guard guardia(aperti.blocco);
    aperti.sessioni.erase(dispositivo_);
    dispositivo_.clear();
}

bool TrasportoSeriale::Invia(const char* dati, int numero)
{
    return porta_->send(dati, numero);
}

} // namespace Nivara
