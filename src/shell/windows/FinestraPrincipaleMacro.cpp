// The main window's macro menu and macro window, and the bridge dialog.
#include "shell/windows/FinestraPrincipale.h"

#include "fui/kit/FAva.h"
#include "fui/log/FLog.h"
#include "shell/bridge/FinestraPonte.h"
#include "shell/macros/FinestraMacro.h"
#include "shell/macros/Macro.h"
#include "shell/sessionview/SessioneTerminale.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <exception>
#include <stdexcept>
#include <utility>

namespace Nivara {

void FinestraPrincipale::RiempiMacro()
{
    if (menuMacro_)
        tabella_.Rifai(menuMacro_);
}

// One item for each stored macro (its key as a key of the window), then "Gestisci macro…".
QList<VoceMenu> FinestraPrincipale::VociMacro()
{
    QList<Macro> macro;
    try {
        macro = Macro::Tutte(settings_);
    } catch (const std::exception& errore) {
        FUI::FLog::Warning(QStringLiteral("macro: ") + QString::fromUtf8(errore.what()));
    }
    QList<VoceMenu> voci;
    for (const Macro& m : macro) {
        // A "_" of the name stays visible: it is not an access key.
        VoceMenu voce =
            VoceMenu::Comando(VoceMenu::Letterale(m.Nome), [this, m] { EseguiMacro(m); }).ConSuggerimento(m.Riassunto());
        if (!m.Tasto.isEmpty()) {
            try {
                const QString tasto = Macro::TastoQt(m.Tasto);
                FUI::FAva::HotKey(nullptr, tasto); // only read, so that a bad one leaves the item without a key
                voce = std::move(voce).ConTasto(tasto);
            } catch (const std::invalid_argument&) {
                FUI::FLog::Warning(QStringLiteral("macro \u00ab") + m.Nome + QStringLiteral("\u00bb: tasto non valido ") +
                                   m.Tasto);
            }
        }
        voci << std::move(voce);
    }
    if (!macro.isEmpty())
        voci << VoceMenu::Separatore();
    voci << VoceMenu::Comando(QStringLiteral("_Gestisci macro…"), [this] { GestisciMacro(); });
    return voci;
}

std::optional<QString> FinestraPrincipale::EseguiMacro(const Macro& macro)
{
    SessioneTerminale* attiva = registro_.Attiva();
    if (!attiva)
        return QStringLiteral("nessun terminale");
    std::optional<QString> errore = AvviaMacro(*attiva, macro);
    if (errore)
        FUI::FLog::Warning(QStringLiteral("macro \u00ab") + macro.Nome + QStringLiteral("\u00bb: ") + *errore);
    return errore;
}

void FinestraPrincipale::GestisciMacro()
{
    QPointer<FinestraPrincipale> io(this);
    try {
        FinestraMacro::Apri(this, settings_, [io](const Macro& macro) -> std::optional<QString> {
            if (!io)
                return QStringLiteral("nessun terminale");
            return io->EseguiMacro(macro);
        }).Then([io] {
            if (!io)
                return;
            io->RiempiMacro();
            io->Fuoco(io->Attiva());
        });
    } catch (const std::exception& errore) {
        FUI::FLog::Warning(QStringLiteral("macro: ") + QString::fromUtf8(errore.what()));
    }
}

void FinestraPrincipale::NuovoPonte()
{
    QPointer<FinestraPrincipale> io(this);
    try {
        FinestraPonte::Apri(this, settings_).Then([io](const std::optional<std::pair<QString, QString>>& nomi) {
            if (!io || !nomi || io->chiusura_)
                return;
            // Opened off the UI thread; its errors are shown in the new session itself.
            io->NuovaSessione()->AvviaPonte(nomi->first, nomi->second);
        });
    } catch (const std::exception& errore) {
        FUI::FLog::Warning(QStringLiteral("ponte: ") + QString::fromUtf8(errore.what()));
    }
}

} // namespace Nivara
