#include "transport/serial/TrasportoSeriale.h"

#include "transport/serial/FormatoSeriale.h"

#include "fonda/log/FLog.h"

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

// "lascia", "alto", "basso" as none, true, false; the reason for another value.
std::optional<bool> StatoLinea(const QString& nome, const QString& valore, QString& errore)
{
    const int indice = FormatoSeriale::StatiLinea().indexOf(valore.trimmed().toLower());
    if (indice < 0)
        errore = nome + QStringLiteral(" non valido: ") + valore + QStringLiteral(" (")
                 + FormatoSeriale::StatiLinea().join(QStringLiteral(", ")) + QStringLiteral(")");
    if (indice <= 0)
        return std::nullopt;
    return indice == 1;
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
        const std::optional<FONDA::FSerialHandshake> flusso = FormatoSeriale::Flusso(flusso_);
        if (!flusso) {
            errore_ = FormatoSeriale::FlussoNonValido(flusso_);
            return false;
        }
        QString rifiuto;
        const std::optional<bool> dtr = StatoLinea(QStringLiteral("dtr"), dtr_, rifiuto);
        const std::optional<bool> rts = StatoLinea(QStringLiteral("rts"), rts_, rifiuto);
        if (!rifiuto.isEmpty()) {
            errore_ = rifiuto;
            return false;
        }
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
        if (!porta_->open(nomePorta_, velocita_, formato.Parita, formato.Bit, formato.Stop, *flusso)) {
            errore_ = porta_->LastError();
            return false;
        }
        dispositivo_ = dispositivo;
        aperti.sessioni[dispositivo_] = sessione_;
        // A device without modem lines (a pseudo-terminal) still connects: the log tells what was not set.
        if (const std::optional<QString> fallito = Imposta(dtr, rts))
            FONDA::FLog::Log(QStringLiteral("DTR/RTS non impostati su ") + nomePorta_ + QStringLiteral(": ")
                             + *fallito);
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
    if (breakAcceso_) {
        porta_->Break(false);
        breakAcceso_ = false;
    }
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

void TrasportoSeriale::ImpostaLinee(const QString& dtr, const QString& rts, const QString& flusso)
{
    dtr_ = dtr;
    rts_ = rts;
    flusso_ = flusso;
}

int TrasportoSeriale::Linee(QString& errore) const
{
    return porta_->Linee(&errore);
}

QString TrasportoSeriale::Testo(int linee)
{
    using M = FONDA::FComandiModem;
    struct Voce {
        const char* nome;
        unsigned bit;
    };
    static const Voce voci[] = {{"DTR", M::Dtr}, {"RTS", M::Rts}, {"CTS", M::Cts},
                                {"DSR", M::Dsr}, {"DCD", M::Dcd}, {"RI", M::Ri}};
    QStringList parti;
    for (const Voce& voce : voci)
        parti.append(QString::fromLatin1(voce.nome) + ((static_cast<unsigned>(linee) & voce.bit) ? QStringLiteral("=1") : QStringLiteral("=0")));
    return parti.join(u' ');
}

std::optional<QString> TrasportoSeriale::Imposta(std::optional<bool> dtr, std::optional<bool> rts)
{
    using M = FONDA::FComandiModem;
    // The lines that go the same way in one request.
    for (const bool alto : {true, false}) {
        const unsigned linee = (dtr == alto ? M::Dtr : 0u) | (rts == alto ? M::Rts : 0u);
        if (linee == 0)
            continue;
        if (const std::optional<QString> errore = porta_->ImpostaLinee(linee, alto))
            return errore;
    }
    return std::nullopt;
}

std::optional<QString> TrasportoSeriale::Break(bool acceso)
{
    std::optional<QString> errore = porta_->Break(acceso);
    if (!errore)
        breakAcceso_ = acceso;
    return errore;
}

std::optional<QString> TrasportoSeriale::Riconfigura(std::optional<int> velocita, std::optional<QString> formato,
                                                     std::optional<QString> flusso)
{
    const int nuovaVelocita = velocita.value_or(velocita_);
    if (nuovaVelocita <= 0)
        return QStringLiteral("velocita' non valida: ") + QString::number(nuovaVelocita);
    const QString nuovoFormato = formato.value_or(formato_).trimmed().toUpper();
    const QString nuovoFlusso = flusso.value_or(flusso_).trimmed();
    const std::optional<FONDA::FSerialHandshake> handshake = FormatoSeriale::Flusso(nuovoFlusso);
    if (!handshake)
        return FormatoSeriale::FlussoNonValido(nuovoFlusso);
    try {
        const FormatoSeriale::Formato letto = FormatoSeriale::Leggi(nuovoFormato);
        if (std::optional<QString> errore =
                porta_->Riconfigura(nuovaVelocita, letto.Parita, letto.Bit, letto.Stop, *handshake))
            return errore;
    } catch (const std::exception& guasto) {
        return QString::fromUtf8(guasto.what());
    }
    velocita_ = nuovaVelocita;
    formato_ = nuovoFormato;
    // The name as the list of handshakes writes it.
    for (const QString& nome : FormatoSeriale::Flussi())
        if (nome.compare(nuovoFlusso, Qt::CaseInsensitive) == 0)
            flusso_ = nome;
    return std::nullopt;
}

} // namespace Nivara
