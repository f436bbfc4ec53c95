// The session widget's command line: shown under the terminal on request, sending through the session.

#include "shell/sessionview/SessioneTerminale.h"

#include "fonda/settings/FSettings.h"
#include "shell/sessionview/RigaComando.h"
#include "terminal/view/FTerminaleVista.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QVBoxLayout>

namespace Nivara {

void SessioneTerminale::MostraRigaComando(bool mostra)
{
    if (!riga_ && !mostra)
        return;
    if (!riga_) {
        riga_ = new RigaComando(
            QFileInfo(Settings().Path()).absolutePath(),
            [this](const QString& riga) -> std::optional<QString> {
                // The same path as the assistant's invia: the record's Enter, its echo, the hex view.
                const QString esito = sessione_->McpInvia(riga, true);
                if (esito.startsWith(QLatin1String("ok")))
                    return std::nullopt;
                return esito;
            },
            [this](const QByteArray& byte) { return sessione_->InviaByte(byte); }, this);
        // Between the terminal and the status line.
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, riga_);
        const auto segui = [this] {
            riga_->ImpostaConnessione(ConnessioneA() ? ConnessioneA()->Nome : ConnessioneScelta());
        };
        connect(sessione_.get(), &Sessione::Cambiata, riga_, segui);
        connect(elenco_, &QComboBox::currentTextChanged, riga_, segui);
        connect(riga_, &RigaComando::CercaChiesta, this, &SessioneTerminale::Cerca);
        segui();
    }
    riga_->setVisible(mostra);
    if (mostra)
        riga_->Testo()->setFocus();
    else
        vista_->setFocus();
}

bool SessioneTerminale::RigaComandoVisibile() const
{
    return riga_ && !riga_->isHidden();
}

} // namespace Nivara
