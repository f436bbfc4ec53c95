#include "terminal/view/FTerminaleBarraScorrimento.h"

#include "terminal/view/FTerminaleVista.h"

#include <QLocale>
#include <QPushButton>
#include <QScrollBar>

#include <mutex>

namespace FONDA::RENDER {

namespace {

// a mixed towards b by peso / 8.
std::uint32_t Verso(std::uint32_t a, std::uint32_t b, int peso)
{
    std::uint32_t r = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int x = static_cast<int>((a >> shift) & 0xFFu);
        const int y = static_cast<int>((b >> shift) & 0xFFu);
        r |= static_cast<std::uint32_t>(x + (y - x) * peso / 8) << shift;
    }
    return r;
}

QString Css(std::uint32_t colore)
{
    return QStringLiteral("#%1").arg(colore & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

} // namespace

FTerminaleBarraScorrimento::FTerminaleBarraScorrimento(FTerminaleVista& vista)
    : QObject(&vista), vista_(vista), barra_(new QScrollBar(Qt::Vertical, &vista)),
      indicatore_(new QPushButton(&vista))
{
    barra_->setObjectName(QStringLiteral("FTerminaleVista.barra"));
    barra_->setCursor(Qt::ArrowCursor);
    barra_->setFocusPolicy(Qt::NoFocus);
    barra_->setRange(0, 0);
    barra_->hide();
    indicatore_->setObjectName(QStringLiteral("FTerminaleVista.indicatore"));
    indicatore_->setCursor(Qt::PointingHandCursor);
    indicatore_->setFocusPolicy(Qt::NoFocus);
    indicatore_->setFlat(true);
    indicatore_->setToolTip(QStringLiteral("Torna in fondo"));
    indicatore_->hide();
    // The bar's value counts rows from the top of the scrollback; the view's position from the bottom.
    connect(barra_, &QScrollBar::valueChanged, this, [this](int valore) {
        if (aggiornando_)
            return;
        vista_.Sfoglia(barra_->maximum() - valore - vista_.Scorrimento());
    });
    connect(indicatore_, &QPushButton::clicked, this, [this] {
        vista_.Sfoglia(-vista_.Scorrimento());
        vista_.setFocus(Qt::MouseFocusReason);
    });
    Colora(0xD4D4D4, 0x1E1E1E);
}

QString FTerminaleBarraScorrimento::TestoIndicatore(int righe)
{
    const QString numero = QLocale(QLocale::Italian, QLocale::Italy).toString(righe);
    return QStringLiteral("\u2191 ") + numero + (righe == 1 ? QStringLiteral(" riga") : QStringLiteral(" righe"));
}

void FTerminaleBarraScorrimento::Colora(std::uint32_t testo, std::uint32_t sfondo)
{
    const std::uint64_t chiave = (static_cast<std::uint64_t>(testo) << 32) | sfondo;
    if (chiave == colori_)
        return;
    colori_ = chiave;
    barra_->setStyleSheet(QStringLiteral("QScrollBar:vertical{background:%1;width:%3px;margin:0;border:none}"
                                         "QScrollBar::handle:vertical{background:%2;min-height:24px;border-radius:3px;"
                                         "margin:1px}"
                                         "QScrollBar::add-line,QScrollBar::sub-line{height:0;border:none}"
                                         "QScrollBar::add-page,QScrollBar::sub-page{background:none}")
                              .arg(Css(Verso(sfondo, testo, 1)), Css(Verso(sfondo, testo, 4)))
                              .arg(Larghezza));
    indicatore_->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;"
                                              "border-radius:4px;padding:2px 8px}")
                                   .arg(Css(testo), Css(Verso(sfondo, testo, 1)), Css(Verso(sfondo, testo, 3))));
}

void FTerminaleBarraScorrimento::Disponi()
{
    barra_->setGeometry(vista_.width() - Larghezza, 0, Larghezza, vista_.height());
    indicatore_->adjustSize();
    indicatore_->move(vista_.width() - Larghezza - indicatore_->width() - 6,
                      vista_.height() - indicatore_->height() - 6);
}

void FTerminaleBarraScorrimento::Aggiorna()
{
    int storico = 0;
    int righe = 0;
    bool alternativo = false;
    std::uint32_t testo = 0;
    std::uint32_t sfondo = 0;
    {
        std::lock_guard lock(vista_.Terminale().Blocco);
        const FTerminale& t = vista_.Terminale();
        storico = t.RigheStorico();
        righe = t.Righe();
        alternativo = t.InAlternativo();
        testo = t.SchermoInverso ? t.ColoreSfondo : t.ColoreTesto;
        sfondo = t.SchermoInverso ? t.ColoreTesto : t.ColoreSfondo;
    }
    Colora(testo, sfondo);
    const int scorrimento = alternativo ? 0 : std::min(vista_.Scorrimento(), storico);
    aggiornando_ = true;
    barra_->setRange(0, storico);
    barra_->setPageStep(std::max(righe, 1));
    barra_->setSingleStep(1);
    barra_->setValue(storico - scorrimento);
    aggiornando_ = false;
    barra_->setVisible(!alternativo && storico > 0);
    if (scorrimento > 0) {
        const QString testoIndicatore = TestoIndicatore(scorrimento);
        if (indicatore_->text() != testoIndicatore) {
            indicatore_->setText(testoIndicatore);
            Disponi();
        }
        indicatore_->show();
        indicatore_->raise();
    } else {
        indicatore_->hide();
    }
}

} // namespace FONDA::RENDER
