// Searching and saving the scrollback, and copying a selection as HTML.
#include "shell/sessionview/SessioneTerminale.h"

#include "fui/dialogs/FClipboard.h"
#include "fui/dialogs/FDialog.h"
#include "fui/dialogs/FFiles.h"
#include "shell/session/Sessione.h"
#include "terminal/model/FTerminaleEsporta.h"
#include "terminal/view/FTerminaleVista.h"

#include <QDateTime>
#include <QPointer>

#include <exception>
#include <mutex>

namespace Nivara {

using FONDA::RENDER::FTerminaleEsporta;

void SessioneTerminale::CopiaComeHtml()
{
    if (!vista_->HaScelta())
        return;
    QString html;
    {
        std::lock_guard guardia(Terminale().Blocco);
        html = FTerminaleEsporta::Parte(Terminale(), FTerminaleEsporta::Formato::Html, vista_->SceltaDa,
                                        vista_->SceltaA);
    }
    try {
        FUI::FClipboard::SetTextAndHtml(vista_, vista_->TestoScelto(), html);
    } catch (const std::exception&) {
        // No window, no clipboard: nothing to copy into.
    }
}

void SessioneTerminale::Cerca()
{
    vista_->ApriRicerca();
}

void SessioneTerminale::SalvaStorico()
{
    const QString nome = QStringLiteral("storico-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                         QStringLiteral(".txt");
    QPointer<SessioneTerminale> io(this);
    try {
        FUI::FFiles::SaveAsync(this, QStringLiteral("Salva storico"), nome,
                               {QStringLiteral("Testo|*.txt;*.log"),
                                QStringLiteral("Testo con i colori (ANSI)|*.ans;*.ansi"),
                                QStringLiteral("Pagina HTML con i colori del tema|*.html;*.htm")})
            .Then([io](const std::optional<QString>& percorso) {
                if (!percorso || !io)
                    return;
                const auto errore = io->Nucleo().SalvaStorico(
                    *percorso, static_cast<int>(FTerminaleEsporta::DaNome(*percorso)));
                if (errore)
                    FUI::FDialog::Error(io, QStringLiteral("Lo storico non è stato salvato: ") + *errore);
            });
    } catch (const std::exception&) {
        // Not in a window yet: there is nothing to ask the file from.
    }
}

} // namespace Nivara
