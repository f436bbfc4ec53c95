// What the assistant does through the session widget itself: a picture of the shown view or of the bridge's
// columns, and a connect whose answer comes once the attempt is over.

#include "shell/sessionview/SessioneTerminale.h"

#include "assistant/capture/UscitaMcp.h"
#include "fui/log/FLog.h"
#include "terminal/view/FTerminaleVista.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>

#include <exception>
#include <functional>
#include <utility>

namespace Nivara {

QString SessioneTerminale::McpPulisci()
{
    Pulisci();
    Uscita().Svuota();
    return QStringLiteral("ok");
}

std::optional<QByteArray> SessioneTerminale::McpSchermata()
{
    return McpScatta()();
}

std::function<std::optional<QByteArray>()> SessioneTerminale::McpScatta()
{
    const int id = Id();
    QImage quadro;
    try {
        // A bridge is seen as its two columns with their title bars.
        quadro = vistaB_ ? area_->grab().toImage() : vista_->Immagine(1.0);
    } catch (const std::exception& errore) {
        FUI::FLog::Warning(QStringLiteral("[%1] schermata: ").arg(id) + QString::fromUtf8(errore.what()));
    }
    // An image is a value of its own once taken: encoding it needs neither the view nor this thread.
    return [quadro = std::move(quadro)]() mutable -> std::optional<QByteArray> {
        if (quadro.isNull())
            return std::nullopt;
        quadro.setDotsPerMeterX(3780); // 96 dpi
        quadro.setDotsPerMeterY(3780);
        QByteArray png;
        QBuffer uscita(&png);
        if (!uscita.open(QIODevice::WriteOnly) || !quadro.save(&uscita, "PNG") || png.isEmpty())
            return std::nullopt;
        return png;
    };
}

namespace {

// The answer to the attempt that the caller starts next: built by testo from how it ended. Whoever waits hears
// an answer even when the session goes before the attempt ends: the handler is dropped with it, and this with
// the handler, giving chiusa.
std::shared_ptr<RispostaAttesa> AllaFine(Sessione& nucleo, std::function<QString(const std::optional<QString>&)> testo,
                                         const QString& chiusa)
{
    // An attempt in progress ends first, so that the end heard below is the next one's.
    if (nucleo.InCorso())
        nucleo.Annulla();
    auto risposta = std::make_shared<RispostaAttesa>();
    struct Impegno {
        Impegno(std::shared_ptr<RispostaAttesa> risposta, QString chiusa)
            : Risposta(std::move(risposta)), Chiusa(std::move(chiusa))
        {
        }
        ~Impegno() { Risposta->Dai(Chiusa); }
        Impegno(const Impegno&) = delete;
        Impegno& operator=(const Impegno&) = delete;
        const std::shared_ptr<RispostaAttesa> Risposta;
        const QString Chiusa;
    };
    const auto impegno = std::make_shared<Impegno>(risposta, chiusa);
    auto legame = std::make_shared<QMetaObject::Connection>();
    *legame = QObject::connect(&nucleo, &Sessione::Concluso, &nucleo,
                               [impegno, legame, testo = std::move(testo)](const std::optional<QString>& errore) {
                                   QObject::disconnect(*legame);
                                   impegno->Risposta->Dai(testo(errore));
                               });
    return risposta;
}

// A connect started by avvia, answered as McpConnetti answers.
template <typename Cosa>
std::shared_ptr<RispostaAttesa> Connettendo(Sessione& nucleo, const Cosa& cosa)
{
    auto risposta = AllaFine(
        nucleo, [&nucleo](const std::optional<QString>& errore) { return errore ? *errore : nucleo.McpConnessa(); },
        QStringLiteral("non connesso: terminale chiuso"));
    nucleo.Avvia(cosa);
    return risposta;
}

} // namespace

std::shared_ptr<RispostaAttesa> SessioneTerminale::McpAvviaConnetti(const QString& nome)
{
    return Connettendo(*sessione_, nome);
}

std::shared_ptr<RispostaAttesa> SessioneTerminale::McpAvviaConnetti(const Connessione& record)
{
    return Connettendo(*sessione_, record);
}

std::shared_ptr<RispostaAttesa> SessioneTerminale::McpAvviaPonte(
    const QString& nomeA, const QString& nomeB, std::function<QString(const std::optional<QString>&)> testo)
{
    Sessione& nucleo = *sessione_;
    const QString chiusa = testo(QStringLiteral("terminale chiuso"));
    auto risposta = AllaFine(nucleo, std::move(testo), chiusa);
    nucleo.AvviaPonte(nomeA, nomeB);
    return risposta;
}

} // namespace Nivara
