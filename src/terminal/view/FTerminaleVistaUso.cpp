// The terminal view's desktop conventions: links under the pointer, the primary selection and the middle
// button, pastes its owner may hold, line selection, the visual bell and the activity of a hidden view.
#include "terminal/view/FTerminaleVista.h"

#include "fui/log/FLog.h"
#include "terminal/view/FTerminaleScelta.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace FONDA::RENDER {

QEvent::Type FTerminaleVista::TipoCampanello()
{
    static const QEvent::Type tipo = static_cast<QEvent::Type>(QEvent::registerEventType());
    return tipo;
}

// --- Pastes ---

void FTerminaleVista::IncollaTesto(const QString& testo)
{
    if (testo.isEmpty())
        return;
    if (controllo_ && !controllo_(testo))
        return;
    MandaIncolla(testo);
}

void FTerminaleVista::MandaIncolla(const QString& testo)
{
    if (!testo.isEmpty())
        Manda(terminale_.Incolla(testo));
}

void FTerminaleVista::IncollaSelezione()
{
    QClipboard* appunti = QGuiApplication::clipboard();
    if (!appunti || !appunti->supportsSelection())
        return;
    IncollaTesto(appunti->text(QClipboard::Selection));
}

void FTerminaleVista::Primaria()
{
    QClipboard* appunti = QGuiApplication::clipboard();
    if (!appunti || !appunti->supportsSelection())
        return;
    const QString testo = TestoScelto();
    if (!testo.isEmpty())
        appunti->setText(testo, QClipboard::Selection);
}

void FTerminaleVista::ScegliLinea(int assoluta)
{
    {
        std::lock_guard lock(terminale_.Blocco);
        const int ultima = terminale_.RigheStorico() + terminale_.Righe() - 1;
        assoluta = std::clamp(assoluta, 0, ultima);
        int da = assoluta, a = assoluta;
        while (da > 0 && FTerminaleScelta::RigaAssoluta(terminale_, da - 1).Continua)
            --da;
        while (a < ultima && FTerminaleScelta::RigaAssoluta(terminale_, a).Continua)
            ++a;
        SceltaDa = {da, 0};
        SceltaA = {a, terminale_.Colonne() - 1};
    }
    trascinando_ = false;
    Ridisegna();
}

// --- Links ---

void FTerminaleVista::RidisegnaIndirizzo(const std::optional<FTerminaleIndirizzi::FIndirizzo>& indirizzo)
{
    if (!indirizzo)
        return;
    Metrica();
    int linea = 0;
    {
        std::lock_guard lock(terminale_.Blocco);
        linea = indirizzo->Riga - (terminale_.RigheStorico() - scorrimento_);
    }
    const double h = caratteri_.AltezzaCella();
    const int alto = static_cast<int>(std::floor(Margine + linea * h));
    update(QRect(0, alto, width(), static_cast<int>(std::ceil(h)) + 2));
}

void FTerminaleVista::Sorvola(const QPointF& punto, const QPoint& globale)
{
    const std::pair<int, int> cella = CellaSotto(punto);
    if (cella == cellaSorvolata_)
        return;
    cellaSorvolata_ = cella;
    std::optional<FTerminaleIndirizzi::FIndirizzo> sotto;
    {
        std::lock_guard lock(terminale_.Blocco);
        sotto = FTerminaleIndirizzi::Sotto(terminale_, terminale_.RigheStorico() + cella.first - scorrimento_,
                                           cella.second);
    }
    if (sotto == sorvolato_)
        return;
    RidisegnaIndirizzo(sorvolato_);
    sorvolato_ = sotto;
    RidisegnaIndirizzo(sorvolato_);
    setCursor(sorvolato_ ? Qt::PointingHandCursor : Qt::IBeamCursor);
    // A program's link that reads as something else shows where it leads before anyone opens it.
    const bool suggerimento = mostrato_;
    mostrato_ = false;
    if (sorvolato_ && sorvolato_->Remoto && sorvolato_->Testo != sorvolato_->Destinazione) {
        QToolTip::showText(globale, sorvolato_->Destinazione, this);
        mostrato_ = true;
        emit Indirizzo(this, sorvolato_->Destinazione, false);
    } else if (suggerimento) {
        QToolTip::hideText();
    }
}

bool FTerminaleVista::ApriSotto(const QPointF& punto, const QPoint& globale)
{
    const auto [riga, colonna] = CellaSotto(punto);
    std::optional<FTerminaleIndirizzi::FIndirizzo> sotto;
    {
        std::lock_guard lock(terminale_.Blocco);
        sotto = FTerminaleIndirizzi::Sotto(terminale_, terminale_.RigheStorico() + riga - scorrimento_, colonna);
    }
    if (!sotto)
        return false;
    const bool giaMostrato = mostrato_ && sorvolato_ == sotto;
    if (sotto != sorvolato_) {
        RidisegnaIndirizzo(sorvolato_);
        sorvolato_ = sotto;
        cellaSorvolata_ = {riga, colonna};
        RidisegnaIndirizzo(sorvolato_);
    }
    if (sotto->Remoto && sotto->Testo != sotto->Destinazione && !giaMostrato) {
        QToolTip::showText(globale, sotto->Destinazione, this);
        mostrato_ = true;
        emit Indirizzo(this, sotto->Destinazione, false);
        return true;
    }
    const QUrl url(sotto->Destinazione, QUrl::StrictMode);
    if (!FTerminaleIndirizzi::Apribile(url)) {
        // The scheme only: the rest is the remote program's text, and may hold anything.
        FUI::FLog::Warning(QStringLiteral("collegamento non aperto, tipo non ammesso: ") +
                           sotto->Destinazione.section(QLatin1Char(':'), 0, 0).left(40));
        return true;
    }
    emit Indirizzo(this, sotto->Destinazione, true);
    if (!QDesktopServices::openUrl(url))
        FUI::FLog::Warning(QStringLiteral("collegamento non aperto dal sistema: ") +
                           url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                               .left(200));
    return true;
}

// --- Bell and activity ---

void FTerminaleVista::Lampeggia()
{
    if (!isVisible())
        return;
    inLampo_ = true;
    lampo_.start(DurataLampo);
    update();
}

void FTerminaleVista::Nascosta()
{
    modificheNascosta_ = terminale_.Modifiche.load(std::memory_order_acquire);
    attivitaDetta_ = false;
    sorvolato_.reset();
    cellaSorvolata_ = {-1, -1};
    inLampo_ = false;
    lampo_.stop();
}

void FTerminaleVista::DisegnaSopra(QPainter& p)
{
    if (sorvolato_) {
        Metrica();
        int linea = 0;
        int righe = 0;
        std::uint32_t colore = 0;
        {
            std::lock_guard lock(terminale_.Blocco);
            linea = sorvolato_->Riga - (terminale_.RigheStorico() - scorrimento_);
            righe = terminale_.Righe();
            colore = terminale_.ColoreTesto;
        }
        if (linea >= 0 && linea < righe) {
            const double w = caratteri_.LarghezzaCella();
            const double h = caratteri_.AltezzaCella();
            const double y = Margine + (linea + 1) * h - 1.0;
            p.fillRect(QRectF(Margine + sorvolato_->Da * w, y, (sorvolato_->A - sorvolato_->Da + 1) * w, 1.0),
                       QColor::fromRgb(colore));
        }
    }
    if (inLampo_) {
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(rect(), Qt::white);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

} // namespace FONDA::RENDER
