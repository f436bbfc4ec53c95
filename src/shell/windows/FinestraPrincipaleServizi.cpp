// The main window's services: the assistant's server, the update check and the registration with the
// assistant's clients.
#include "shell/windows/FinestraPrincipale.h"

#include "shell/register/FinestraClaude.h"
#include "assistant/tools/McpServer.h"
#include "fonda/settings/FSettings.h"
#include "updates/window/AggiornamentiFinestra.h"

#include <QAction>
#include <QMenu>

namespace Nivara {

void FinestraPrincipale::VociAssistente(QMenu* file, QAction* prima)
{
    // The server is made here so that the item can show its state from the start.
    if (!mcp_)
        mcp_.reset(new McpServer(*this));
    voceMcp_ = Comando(file, QStringLiteral("Claude (_MCP) attivo"), [this] { AttivaMcp(voceMcp_->isChecked()); });
    voceMcp_->setCheckable(true);
    voceMcp_->setChecked(settings_.GetBool(QStringLiteral("mcp.attivo"), true));
    QAction* voce = Comando(file, QStringLiteral("Collega _Claude (Code e Desktop)…"), [this] { ComeCollegareClaude(); });
    file->insertSeparator(prima);
    for (QAction* a : {voceMcp_, voce}) {
        file->removeAction(a);
        file->insertAction(prima, a);
    }
}

void FinestraPrincipale::VociAiuto(QMenu* aiuto, QAction* prima)
{
    for (QAction* voce :
         {Comando(aiuto, QStringLiteral("Collega _Claude (Code e Desktop)…"), [this] { ComeCollegareClaude(); }),
          Comando(aiuto, QStringLiteral("Cerca _aggiornamenti…"), [this] { CercaAggiornamenti(true); })}) {
        aiuto->removeAction(voce);
        aiuto->insertAction(prima, voce);
    }
}

void FinestraPrincipale::AvviaServizi()
{
    if (!mcp_)
        mcp_.reset(new McpServer(*this));
    if (voceMcp_ ? voceMcp_->isChecked() : settings_.GetBool(QStringLiteral("mcp.attivo"), true)) {
        mcp_->Avvia();
        if (voceMcp_)
            voceMcp_->setChecked(mcp_->Attivo());
    }
    aggiornamenti_ = new AggiornamentiFinestra(this, settings_, Aggiornamenti(), this);
}

void FinestraPrincipale::DopoApertura()
{
    if (aggiornamenti_)
        aggiornamenti_->PianificaAllAvvio();
}

void FinestraPrincipale::FermaServizi()
{
    // First, so that no tool acts on sessions that are being closed.
    if (mcp_)
        mcp_->Ferma();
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
