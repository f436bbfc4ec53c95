#include "shell/macros/EsecuzioneMacro.h"

#include "fui/log/FLog.h"
#include "shell/sessionview/SessioneTerminale.h"

#include <QTimer>

namespace Nivara {

std::optional<QString> EsecuzioneMacro::Avvia(SessioneTerminale& sessione, const Macro& macro)
{
    if (!sessione.TrasportoA())
        return QStringLiteral("sessione ") + QString::number(sessione.Id()) + QStringLiteral(" non connessa");
    if (sessione.TrasportoB())
        return QStringLiteral("un ponte non si scrive: si ascolta");
    if (macro.Righe.isEmpty())
        return QStringLiteral("la macro \u00ab") + macro.Nome + QStringLiteral("\u00bb e' vuota");
    const int numero = sessione.NuovaCorsaMacro();
    FUI::FLog::Info(QStringLiteral("[%1] macro \u00ab").arg(sessione.Id()) + macro.Nome + QStringLiteral("\u00bb: ") +
                    QString::number(macro.Righe.size()) + QStringLiteral(" righe"));
    new EsecuzioneMacro(sessione, macro, numero);
    return std::nullopt;
}

QByteArray EsecuzioneMacro::Riga(const QString& riga, bool invio)
{
    // CR is added after the escape notation: a line ending in a lone backslash keeps it and still
    // gets its Enter.
    QByteArray byte = Macro::Byte(riga);
    if (invio)
        byte += '\r';
    return byte;
}

EsecuzioneMacro::EsecuzioneMacro(SessioneTerminale& sessione, const Macro& macro, int numero)
    : QObject(&sessione), sessione_(&sessione), macro_(macro), numero_(numero), trasporto_(sessione.TrasportoA())
{
    // Every close, loss or new connection of the session passes through Cambiata with another
    // transport (none at first): from then on this run sends nothing more, even when a new
    // connection's transport happens to sit where the old one was.
    connect(&sessione, &SessioneTerminale::Cambiata, this, [this](SessioneTerminale* s) {
        if (!s || s->TrasportoA() != trasporto_)
            interrotta_ = true;
    });
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { Passo(); });
    // The caller gets its answer first; the first line follows on the next turn of the event loop.
    timer_->start(0);
}

bool EsecuzioneMacro::Valida() const
{
    return !interrotta_ && sessione_ && sessione_->CorsaMacro() == numero_ && sessione_->TrasportoA() &&
           sessione_->TrasportoA() == trasporto_ && !sessione_->TrasportoB();
}

void EsecuzioneMacro::Passo()
{
    if (prossima_ >= macro_.Righe.size() || !Valida()) {
        Fine();
        return;
    }
    // A failed send is handled as for typed keys; the next line still follows.
    sessione_->DallaTastiera(Riga(macro_.Righe[prossima_], macro_.Invio));
    ++prossima_;
    if (prossima_ >= macro_.Righe.size()) {
        Fine();
        return;
    }
    timer_->start(macro_.Pausa >= 1 ? macro_.Pausa : 0);
}

void EsecuzioneMacro::Fine()
{
    if (finita_)
        return;
    finita_ = true;
    timer_->stop();
    emit Finita(prossima_);
    deleteLater();
}

} // namespace Nivara
