// What the assistant reads of the session widget itself: a picture of the shown view or of the bridge's columns.

#include "shell/sessionview/SessioneTerminale.h"

#include "assistant/capture/UscitaMcp.h"
#include "fui/log/FLog.h"
#include "terminal/view/FTerminaleVista.h"

#include <QBuffer>
#include <QPixmap>

#include <exception>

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

} // namespace Nivara
