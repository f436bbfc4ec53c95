#include "shell/sessionview/ConfermaOpzioni.h"

#include "fui/dialogs/FDialog.h"
#include "fui/dialogs/FDialogBox.h"

#include <QPlainTextEdit>

namespace Nivara {

namespace {

FUI::FAsync<bool> Domanda(QWidget* sopra, const QString& titolo, const QString& testo, const QStringList& righe,
                          const QString& si)
{
    // The lines in a box of their own: each one whole, however long, with nothing hidden past the edge.
    auto* elenco = new QPlainTextEdit(righe.join(u'\n'));
    elenco->setObjectName(QStringLiteral("OpzioniDaAccettare"));
    elenco->setReadOnly(true);
    elenco->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    elenco->setWordWrapMode(QTextOption::WrapAnywhere);
    elenco->setFixedHeight(110);
    auto* finestra = new FUI::FDialogBox(FUI::FDialogKind::Warning, titolo, testo, elenco,
                                         {QStringLiteral("Annulla"), si});
    finestra->setObjectName(QStringLiteral("ConfermaOpzioni"));
    FUI::FAsync<bool> esito;
    FUI::FDialog::Show(sopra, finestra).Then([esito](int scelta) { esito.Complete(scelta == 1); });
    return esito;
}

} // namespace

FUI::FAsync<bool> ConfermaOpzioni::Chiedi(QWidget* sopra, const QString& nome, const QStringList& opzioni)
{
    const QString testo = QStringLiteral("La connessione \u00ab") + nome
                          + QStringLiteral("\u00bb \u00e8 stata salvata dall'assistente con opzioni ssh che "
                                           "l'assistente non pu\u00f2 impostare da s\u00e9. Connettere con queste "
                                           "opzioni?\n\nUna volta accettate non verr\u00e0 pi\u00f9 chiesto.");
    return Domanda(sopra, QStringLiteral("Opzioni ssh da accettare"), testo, opzioni, QStringLiteral("Connetti"));
}

FUI::FAsync<bool> ConfermaOpzioni::ChiediProgramma(QWidget* sopra, const QString& nome, const QStringList& programma)
{
    const QString testo = QStringLiteral("La connessione \u00ab") + nome
                          + QStringLiteral("\u00bb \u00e8 stata salvata dall'assistente: apre su questo computer, "
                                           "con i tuoi permessi, il programma qui sotto. Aprirla?\n\nUna volta "
                                           "accettata non verr\u00e0 pi\u00f9 chiesto.");
    return Domanda(sopra, QStringLiteral("Shell locale da accettare"), testo, programma, QStringLiteral("Apri"));
}

} // namespace Nivara
