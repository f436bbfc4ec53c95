// The bridge's widgets: its two columns, each a title bar in the side's colour above the side's view, and
// one wheel that scrolls both.

#include "shell/sessionview/SessioneTerminale.h"

#include "fonda/settings/FSettings.h"
#include "fui/kit/FAva.h"
#include "fui/kit/FBox.h"
#include "shell/look/Marchio.h"
#include "shell/look/TemiColori.h"
#include "terminal/model/FTerminale.h"
#include "terminal/view/FTerminaleVista.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace Nivara {

using FONDA::RENDER::FTerminale;
using FONDA::RENDER::FTerminaleVista;

namespace {

const QString VerdeA = QStringLiteral("#2F9E44");
const QString ViolaB = QStringLiteral("#AE3EC9");

// One line of text cut with an ellipsis when the column is narrower than the text.
class TitoloTagliato : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter pittore(this);
        pittore.setPen(palette().color(foregroundRole()));
        pittore.setFont(font());
        const QRect dove = contentsRect();
        pittore.drawText(dove, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, dove.width()));
    }
};

// The 2-unit strip between the columns, in the brand gradient.
class Divisore : public QWidget {
public:
    Divisore() { setFixedWidth(2); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter pittore(this);
        pittore.fillRect(rect(), QBrush(Marchio::Sfumatura(0)));
    }
};

} // namespace

QWidget* SessioneTerminale::ColonnaPonte(const QString& titolo, const QString& colore, FTerminaleVista* vista,
                                         const QString& nome)
{
    auto* testo = new TitoloTagliato(titolo);
    testo->setObjectName(nome);
    QFont carattere = testo->font();
    carattere.setWeight(QFont::DemiBold);
    testo->setFont(carattere);
    QPalette tavolozza = testo->palette();
    tavolozza.setColor(QPalette::WindowText, QColor(colore));
    testo->setPalette(tavolozza);
    FUI::FBox* barra = FUI::FAva::Bar(testo, true, QStringLiteral("Bar"), QStringLiteral("Border"));
    barra->SetPadding(QMargins(8, 3, 8, 3));

    auto* colonna = new QWidget();
    auto* pila = new QVBoxLayout(colonna);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(0);
    pila->addWidget(barra);
    pila->addWidget(vista, 1);
    return colonna;
}

void SessioneTerminale::DueColonne(const QString& titoloA, const QString& titoloB)
{
    UnaColonna();
    // The right column's model is the session's while the bridge shows it; the view shows it, no more.
    auto* nuova = new FTerminaleVista(std::make_shared<FTerminale>(80, 24, RigheStorico));
    nuova->ImpostaFamiglia(vista_->Famiglia());
    nuova->ImpostaCorpo(vista_->Corpo());
    nuova->ImpostaInterlinea(vista_->Interlinea());
    nuova->ImpostaCursore(vista_->CodiceCursore(), vista_->Lampeggio());
    nuova->ImpostaCopiaSelezione(vista_->CopiaSelezione());
    TemiColori::Applica(nuova->Terminale(),
                        TemiColori::Trova(Settings().GetString(QStringLiteral("terminale.colori"),
                                                               TemiColori::ComeLaFinestra)));

    while (QLayoutItem* elemento = griglia_->takeAt(0))
        delete elemento;
    griglia_->addWidget(ColonnaPonte(QStringLiteral("A \u2192 B   ") + titoloA, VerdeA, vista_,
                                     QStringLiteral("titoloA")),
                        0, 0);
    griglia_->addWidget(new Divisore(), 0, 1);
    griglia_->addWidget(ColonnaPonte(QStringLiteral("B \u2192 A   ") + titoloB, ViolaB, nuova,
                                     QStringLiteral("titoloB")),
                        0, 2);
    griglia_->setColumnStretch(0, 1);
    griglia_->setColumnStretch(1, 0);
    griglia_->setColumnStretch(2, 1);
    griglia_->setColumnMinimumWidth(1, 2);
    vista_->show();
    sessione_->ImpostaModelloB(nuova->Modello());
    vistaB_ = nuova;
    nuova->installEventFilter(this);
    // A column's new size lays the chunks out again; the left view's link goes with the right one.
    const auto ridisponi = [this] { sessione_->RidimensionaPonte(); };
    connect(nuova, &FTerminaleVista::Ridimensionata, this, ridisponi);
    connect(vista_, &FTerminaleVista::Ridimensionata, nuova, ridisponi);
}

void SessioneTerminale::RiapriPonte()
{
    sessione_->RiapriPonte();
}

bool SessioneTerminale::RotellaPonte(QWheelEvent* evento)
{
    if (!vistaB_)
        return false;
    const int righe = static_cast<int>(std::lround(evento->angleDelta().y() / 120.0 * 3));
    vista_->Sfoglia(righe);
    vistaB_->Sfoglia(righe);
    evento->accept();
    return true;
}

} // namespace Nivara
