#include "shell/sessionview/ConfermaOpzioni.h"

#include "fui/dialogs/FDialog.h"
#include "fui/dialogs/FDialogBox.h"

#include <QPlainTextEdit>

namespace Nivara {

FUI::FAsync<bool> ConfermaOpzioni::Chiedi(QWidget* sopra, const QString& nome, const QStringList& opzioni)
{
    const QString testo = QStringLiteral("La connessione \u00ab") + nome
                          + QStringLiteral("\u00bb \u00e8 stata salvata dall'assistente con opzioni ssh che "
                                           "l'assistente non pu\u00f2 impostare da s\u00e9. Connettere con queste "
                                           "opzioni?\n\nUna volta accettate non verr\u00e0 pi\u00f9 chiesto.");
    // The options in a box of their own: each one whole, however long, with nothing hidden past the edge.
    auto* elenco = new QPlainTextEdit(opzioni.join(u'\n'));
    elenco->setObjectName(QStringLiteral("OpzioniDaAccettare"));
    elenco->setReadOnly(true);
    elenco->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    elenco->setWordWrapMode(QTextOption::WrapAnywhere);
    elenco->setFixedHeight(110);
    auto* finestra = new FUI::FDialogBox(FUI::FDialogKind::Warning, QStringLiteral("Opzioni ssh da accettare"),
                                         testo, elenco, {QStringLiteral("Annulla"), QStringLiteral("Connetti")});
    finestra->setObjectName(QStringLiteral("ConfermaOpzioni"));
    FUI::FAsync<bool> esito;
    FUI::FDialog::Show(sopra, finestra).Then([esito](int scelta) { esito.Complete(scelta == 1); });
    return esito;
}

} // namespace Nivara
