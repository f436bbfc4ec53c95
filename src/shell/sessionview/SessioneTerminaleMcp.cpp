// What the assistant does through the session widget itself: a picture of the shown view or of the bridge's
// columns, and a connect whose answer comes once the attempt is over.

#include "shell/sessionview/SessioneTerminale.h"

#include "assistant/capture/UscitaMcp.h"
#include "fui/log/FLog.h"
#include "terminal/view/FTerminaleVista.h"

#include <QBuffer>
#include <QPixmap>

#include <exception>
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
    try {
        if (vistaB_) {
            // A bridge is seen as its two columns with their title bars.
            const QPixmap quadro = area_->grab();
            QByteArray png;
            QBuffer uscita(&png);
            if (quadro.isNull() || !uscita.open(QIODevice::WriteOnly) || !quadro.save(&uscita, "PNG"))
                return std::nullopt;
            return png;
        }
        const QByteArray png = vista_->Png();
        if (png.isEmpty())
            return std::nullopt;
        return png;
    } catch (const std::exception& errore) {
        FUI::FLog::Warning(QStringLiteral("[%1] schermata: ").arg(Id()) + QString::fromUtf8(errore.what()));
        return std::nullopt;
    }
}

std::shared_ptr<RispostaAttesa> SessioneTerminale::McpAvviaConnetti(const QString& nome)
{
    // An attempt in progress ends first, so that the end heard below is this one's.
    Sessione& nucleo = *sessione_;
    if (nucleo.InCorso())
        nucleo.Annulla();
    auto risposta = std::make_shared<RispostaAttesa>();
    // Whoever waits hears an answer even when the session goes before the attempt ends: the handler below
    // is dropped with it, and this with the handler.
    struct Impegno {
        explicit Impegno(std::shared_ptr<RispostaAttesa> risposta) : Risposta(std::move(risposta)) {}
        ~Impegno() { Risposta->Dai(QStringLiteral("non connesso: terminale chiuso")); }
        Impegno(const Impegno&) = delete;
        Impegno& operator=(const Impegno&) = delete;
        const std::shared_ptr<RispostaAttesa> Risposta;
    };
    const auto impegno = std::make_shared<Impegno>(risposta);
    auto legame = std::make_shared<QMetaObject::Connection>();
    *legame = connect(&nucleo, &Sessione::Concluso, &nucleo,
                      [&nucleo, impegno, legame](const std::optional<QString>& errore) {
                          QObject::disconnect(*legame);
                          impegno->Risposta->Dai(errore ? *errore : nucleo.McpConnessa());
                      });
    nucleo.Avvia(nome);
    return risposta;
}

} // namespace Nivara
