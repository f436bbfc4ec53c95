#include "shell/windows/VoceSessione.h"

#include "voice/features/Voce.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace Nivara {

bool VoceSessione::LeggiRighe() const
{
    return Voce::Attiva() && Voce::LeggiRighe();
}

bool VoceSessione::Avvisi() const
{
    return Voce::Avvisi();
}

void VoceSessione::Parla(const QString& testo, bool subito)
{
    Voce::Parla(testo, subito);
}

void VoceSessione::Zitto()
{
    Voce::Zitto();
}

bool VoceSessione::InizioDettatura()
{
    return Voce::InizioDettatura();
}

FONDA::FPromessa<std::optional<QString>> VoceSessione::FineDettatura()
{
    FONDA::FPromessa<std::optional<QString>> esito;
    Voce::FineDettatura([esito](std::optional<QString> testo) mutable {
        if (testo)
            testo = Voce::Dettato(*testo);
        // FAsync belongs to the UI thread: the application object lives there for the whole run. Moved,
        // so that nothing of it stays behind on this thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [esito = std::move(esito), testo = std::move(testo)] { esito.Complete(testo); }, Qt::QueuedConnection);
    });
    return esito;
}

bool VoceSessione::InvioDettatura() const
{
    return Voce::InvioDettatura();
}

} // namespace Nivara
