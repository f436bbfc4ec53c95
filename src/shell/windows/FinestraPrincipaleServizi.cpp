// The main window's services: the update check and the registration with the assistant's clients.
#include "shell/windows/FinestraPrincipale.h"

#include "assistant/register/FinestraClaude.h"
#include "updates/window/AggiornamentiFinestra.h"

#include <QAction>
#include <QMenu>

namespace Nivara {

void FinestraPrincipale::VociAssistente(QMenu* file, QAction* prima)
{
    QAction* voce = Comando(file, QStringLiteral("Collega _Claude (Code e Desktop)…"), [this] { ComeCollegareClaude(); });
    file->removeAction(voce);
    file->insertSeparator(prima);
    file->insertAction(prima, voce);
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
    aggiornamenti_ = new AggiornamentiFinestra(this, settings_, Aggiornamenti(), this);
}

void FinestraPrincipale::DopoApertura()
{
    if (aggiornamenti_)
        aggiornamenti_->PianificaAllAvvio();
}

void FinestraPrincipale::FermaServizi() {}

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
