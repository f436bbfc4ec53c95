// The main window's macro menu and macro window, and the bridge dialog's item.
#include "shell/windows/FinestraPrincipale.h"

#include "fui/kit/FAva.h"
#include "fui/log/FLog.h"
#include "shell/bridge/FinestraPonte.h"
#include "shell/macros/EsecuzioneMacro.h"
#include "shell/macros/FinestraMacro.h"
#include "shell/macros/Macro.h"
#include "shell/sessionview/SessioneTerminale.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <exception>
#include <stdexcept>

namespace Nivara {

// A bridge between two saved connections, opened in a new session.
void FinestraPrincipale::VociPonte(QMenu* finestra, QAction* prima)
{
    QAction* voce = Comando(finestra, QStringLiteral("Nuovo _ponte (sniffer)…"), [this] { NuovoPonte(); });
    finestra->removeAction(voce);
    finestra->insertAction(prima, voce);
}

// The macro menu, between "Finestra" and "?"; the voice menu joins after it.
void FinestraPrincipale::MenuMacroEVoce(QAction* prima)
{
    menuMacro_ = new QMenu(FUI::FAva::Mnemonic(QStringLiteral("M_acro")), this);
    menuMacro_->setObjectName(QStringLiteral("MenuMacro"));
    menuMacro_->setToolTipsVisible(true);
    barraMenu_->insertMenu(prima, menuMacro_);
    RiempiMacro();
    CostruisciMenuVoce(prima);
}

void FinestraPrincipale::RiempiMacro()
{
    if (!menuMacro_)
        return;
    for (QAction* voce : tastiMacro_)
        removeAction(voce);
    tastiMacro_.clear();
    menuMacro_->clear();

    QList<Macro> macro;
    try {
        macro = Macro::Tutte(settings_);
    } catch (const std::exception& errore) {
        FUI::FLog::Warning(QStringLiteral("macro: ") + QString::fromUtf8(errore.what()));
    }
    for (const Macro& m : macro) {
        // A "_" of the name stays visible: doubled, it is not an access key.
        QString titolo = m.Nome;
        titolo.replace(u'_', QStringLiteral("__"));
        QAction* voce = Comando(menuMacro_, titolo, [this, m] { EseguiMacro(m); });
        voce->setToolTip(m.Riassunto());
        if (!m.Tasto.isEmpty()) {
            try {
                FUI::FAva::HotKey(voce, Macro::TastoQt(m.Tasto));
                voce->setShortcutContext(Qt::WindowShortcut);
                addAction(voce); // the key works wherever the focus is in this window
                tastiMacro_ << voce;
            } catch (const std::invalid_argument&) {
                FUI::FLog::Warning(QStringLiteral("macro \u00ab") + m.Nome + QStringLiteral("\u00bb: tasto non valido ") +
                                   m.Tasto);
            }
        }
    }
    if (!macro.isEmpty())
        menuMacro_->addSeparator();
    Comando(menuMacro_, QStringLiteral("_Gestisci macro…"), [this] { GestisciMacro(); });
}

std::optional<QString> FinestraPrincipale::EseguiMacro(const Macro& macro)
{
    if (!attiva_)
        return QStringLiteral("nessun terminale");
    std::optional<QString> errore = EsecuzioneMacro::Avvia(*attiva_, macro);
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
            io->Fuoco(io->attiva_);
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
            SessioneTerminale* sessione = io->NuovaSessione();
            // Its errors are shown in the new session itself.
            sessione->ApriPonte(nomi->first, nomi->second);
        });
    } catch (const std::exception& errore) {
        FUI::FLog::Warning(QStringLiteral("ponte: ") + QString::fromUtf8(errore.what()));
    }
}

} // namespace Nivara
