// A session's pastes and the bell: a paste of several lines is asked about first where each line would run
// as a command; the bell flashes the view and, like output out of sight, is passed on to mark the tab.
#include "shell/sessionview/SessioneTerminale.h"

#include "fonda/settings/FSettings.h"
#include "fui/dialogs/FDialog.h"
#include "fui/dialogs/FDialogBox.h"
#include "fui/log/FLog.h"
#include "terminal/model/FTerminale.h"
#include "terminal/view/FTerminaleVista.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <stdexcept>

namespace Nivara {

using FONDA::RENDER::FTerminaleVista;

namespace {

const QString ChiaveChiedi = QStringLiteral("terminale.incolla.chiedi");
constexpr int RigheMostrate = 5;

// The lines of a paste; a final line break ends the last line rather than starting another.
QStringList Righe(const QString& testo)
{
    QString t = testo;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList righe = t.split(QLatin1Char('\n'));
    if (!righe.isEmpty() && righe.constLast().isEmpty())
        righe.removeLast();
    return righe;
}

} // namespace

bool SessioneTerminale::ControllaIncolla(const QString& testo)
{
    // Only where each line would be run: a connection open, the host not bracketing pastes.
    if (!Connessa() || Terminale().IncollaDelimitato.load(std::memory_order_relaxed))
        return true;
    const QStringList righe = Righe(testo);
    if (righe.size() < 2 || !Settings().GetBool(ChiaveChiedi, true))
        return true;

    auto* riquadro = new QWidget();
    auto* colonna = new QVBoxLayout(riquadro);
    colonna->setContentsMargins(0, 0, 0, 0);
    QStringList prime = righe.mid(0, RigheMostrate);
    if (righe.size() > RigheMostrate)
        prime.append(QStringLiteral("\u2026"));
    auto* anteprima = new QPlainTextEdit(prime.join(u'\n'));
    anteprima->setObjectName(QStringLiteral("RigheDaIncollare"));
    anteprima->setReadOnly(true);
    anteprima->setLineWrapMode(QPlainTextEdit::NoWrap);
    anteprima->setFixedHeight(110);
    auto* nonChiedere = new QCheckBox(QStringLiteral("non chiederlo piu'"));
    nonChiedere->setObjectName(QStringLiteral("NonChiederePiu"));
    colonna->addWidget(anteprima);
    colonna->addWidget(nonChiedere);
    auto* finestra = new FUI::FDialogBox(
        FUI::FDialogKind::Question, QStringLiteral("Incolla"),
        QStringLiteral("Incollare %1 righe?").arg(righe.size()), riquadro,
        {QStringLiteral("Annulla"), QStringLiteral("Incolla")});
    finestra->setObjectName(QStringLiteral("ConfermaIncolla"));
    try {
        FUI::FDialog::Show(this, finestra)
            .Then([sessione = QPointer<SessioneTerminale>(this), testo, nonChiedere = QPointer<QCheckBox>(nonChiedere)](
                      int scelta) {
                if (!sessione || scelta != 1)
                    return;
                if (nonChiedere && nonChiedere->isChecked())
                    sessione->Settings().Change(ChiaveChiedi, false);
                sessione->vista_->MandaIncolla(testo);
            });
    } catch (const std::logic_error& errore) {
        // No window to ask in: nothing is pasted rather than lines run unasked.
        FUI::FLog::Warning(QStringLiteral("[%1] incolla di più righe senza domanda possibile: ").arg(Id()) +
                           QString::fromUtf8(errore.what()));
    }
    return false;
}

void SessioneTerminale::SeguiCampanello()
{
    connect(vista_, &FTerminaleVista::Campanello, this, [this] {
        if (!Settings().GetBool(QStringLiteral("terminale.campanella"), true))
            return;
        vista_->Lampeggia();
        emit Campanello(this);
    });
    connect(vista_, &FTerminaleVista::Attivita, this, [this] {
        if (Settings().GetBool(QStringLiteral("terminale.attivita"), true))
            emit Attivita(this);
    });
}

} // namespace Nivara
