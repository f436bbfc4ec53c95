#include "shell/windows/ConfermaChiusura.h"

#include "fonda/settings/FSettings.h"
#include "fui/dialogs/FDialog.h"
#include "fui/dialogs/FDialogBox.h"
#include "fui/log/FLog.h"

#include <QCheckBox>
#include <QPointer>

#include <exception>

namespace Nivara {

bool ConfermaChiusura::DaChiedere(FONDA::FSettings& settings, const QStringList& connessioni)
{
    // Asked without writing a default into the store.
    return !connessioni.isEmpty() && (!settings.Contains(Chiave) || settings.GetBool(Chiave, true));
}

QString ConfermaChiusura::Domanda(int quante)
{
    return quante == 1 ? QStringLiteral("Chiudere 1 connessione attiva?")
                       : QStringLiteral("Chiudere %1 connessioni attive?").arg(quante);
}

FUI::FAsync<bool> ConfermaChiusura::Chiedi(QWidget* sopra, FONDA::FSettings& settings,
                                           const QStringList& connessioni)
{
    QString testo = Domanda(static_cast<int>(connessioni.size())) + QStringLiteral("\n");
    for (const QString& nome : connessioni)
        testo += QStringLiteral("\n• ") + nome;
    auto* nonChiedere = new QCheckBox(QStringLiteral("non chiederlo piu'"));
    nonChiedere->setObjectName(QStringLiteral("NonChiederlo"));
    QPointer<QCheckBox> casella(nonChiedere);
    auto* finestra = new FUI::FDialogBox(FUI::FDialogKind::Question, QStringLiteral("Conferma"), testo, nonChiedere,
                                         {QStringLiteral("Annulla"), QStringLiteral("Chiudi")});
    finestra->setObjectName(QStringLiteral("ConfermaChiusura"));
    FUI::FAsync<bool> esito;
    FUI::FDialog::Show(sopra, finestra).Then([&settings, casella, esito](int scelta) {
        const bool chiudi = scelta == 1;
        // Runs while the dialog still exists: it is deleted only after its completion.
        if (chiudi && casella && casella->isChecked()) {
            settings.Change(Chiave, false);
            try {
                settings.Save();
            } catch (const std::exception& e) {
                FUI::FLog::Error("impostazioni non salvate", e);
            }
        }
        esito.Complete(chiudi);
    });
    return esito;
}

} // namespace Nivara
