// The main window's services: the assistant's server, the update check and the registration with the
// assistant's clients.
#include "shell/windows/FinestraPrincipale.h"

#include "shell/register/FinestraClaude.h"
#include "assistant/tools/McpServer.h"
#include "fonda/settings/FSettings.h"
#include "fui/dialogs/FDialog.h"
#include "updates/window/AggiornamentiFinestra.h"

#include <utility>

namespace Nivara {

void FinestraPrincipale::AttivaMcp(bool attivo)
{
    settings_.Change(QStringLiteral("mcp.attivo"), attivo);
    if (attivo)
        ServerMcp().Avvia();
    else
        ServerMcp().Ferma();
    tabella_.Segna(voceMcp_);
}

void FinestraPrincipale::AvviaServizi()
{
    if (settings_.GetBool(QStringLiteral("mcp.attivo"), true)) {
        ServerMcp().Avvia();
        tabella_.Segna(voceMcp_);
    }
    aggiornamenti_ = new AggiornamentiFinestra(this, settings_, Aggiornamenti(), this);
}

void FinestraPrincipale::DopoApertura()
{
    if (aggiornamenti_)
        aggiornamenti_->PianificaAllAvvio();
    for (const QString& testo : std::exchange(avvisi_, {}))
        FUI::FDialog::Warning(this, testo, QStringLiteral("Assistente"));
}

void FinestraPrincipale::Avvisa(const QString& testo)
{
    if (!isVisible()) {
        avvisi_ << testo;
        return;
    }
    FUI::FDialog::Warning(this, testo, QStringLiteral("Assistente"));
}

void FinestraPrincipale::FermaServizi()
{
    // First, so that no tool acts on sessions that are being closed.
    ServerMcp().Ferma();
}

void FinestraPrincipale::CercaAggiornamenti(bool manuale)
{
    if (aggiornamenti_)
        aggiornamenti_->CercaAggiornamenti(manuale);
}

void FinestraPrincipale::ComeCollegareClaude()
{
    // Modal over this window, as a dialog, without blocking the UI thread.
    auto* finestra = new FinestraClaude(this);
    finestra->setAttribute(Qt::WA_DeleteOnClose);
    finestra->setWindowModality(Qt::WindowModal);
    finestra->show();
}

} // namespace Nivara
