#include "terminal/view/FTerminaleBarraRicerca.h"

#include "terminal/view/FTerminaleVista.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>

#include <algorithm>
#include <mutex>

namespace FONDA::RENDER {

namespace {

QString Numero(std::size_t n)
{
    return QLocale(QLocale::Italian, QLocale::Italy).toString(static_cast<qulonglong>(n));
}

bool Prima(const FTerminaleRicerca::FTrovata& a, const FTerminaleRicerca::FTrovata& b)
{
    return a.Riga < b.Riga || (a.Riga == b.Riga && a.Colonna < b.Colonna);
}

} // namespace

FTerminaleBarraRicerca::FTerminaleBarraRicerca(FTerminaleVista& vista)
    : QWidget(&vista), vista_(vista), campo_(new QLineEdit(this)),
      maiuscole_(new QCheckBox(QStringLiteral("maiuscole/minuscole"), this)),
      regex_(new QCheckBox(QStringLiteral("espressione regolare"), this)), conteggio_(new QLabel(this))
{
    setObjectName(QStringLiteral("FTerminaleVista.ricerca"));
    setAutoFillBackground(true);
    setCursor(Qt::ArrowCursor);
    campo_->setPlaceholderText(QStringLiteral("Cerca nello storico"));
    campo_->setClearButtonEnabled(true);
    campo_->setMinimumWidth(180);
    campo_->installEventFilter(this);
    maiuscole_->installEventFilter(this);
    regex_->installEventFilter(this);
    maiuscole_->setToolTip(QStringLiteral("Distingue le maiuscole dalle minuscole"));
    regex_->setToolTip(QStringLiteral("Il testo è un'espressione regolare"));
    conteggio_->setMinimumWidth(90);
    const auto bottone = [this](const QString& testo, const QString& suggerimento) {
        auto* b = new QToolButton(this);
        b->setText(testo);
        b->setToolTip(suggerimento);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    QToolButton* precedente = bottone(QStringLiteral("\u25B2"), QStringLiteral("Precedente (Maiusc+Invio)"));
    QToolButton* successiva = bottone(QStringLiteral("\u25BC"), QStringLiteral("Successiva (Invio)"));
    QToolButton* chiudi = bottone(QStringLiteral("\u2715"), QStringLiteral("Chiudi (Esc)"));
    auto* riga = new QHBoxLayout(this);
    riga->setContentsMargins(6, 4, 4, 4);
    riga->setSpacing(6);
    riga->addWidget(campo_, 1);
    riga->addWidget(maiuscole_);
    riga->addWidget(regex_);
    riga->addWidget(conteggio_);
    riga->addWidget(precedente);
    riga->addWidget(successiva);
    riga->addWidget(chiudi);
    connect(campo_, &QLineEdit::textChanged, this, [this] { Cambiata(); });
    connect(maiuscole_, &QCheckBox::toggled, this, [this] { Cambiata(); });
    connect(regex_, &QCheckBox::toggled, this, [this] { Cambiata(); });
    connect(precedente, &QToolButton::clicked, this, [this] { Vai(false); });
    connect(successiva, &QToolButton::clicked, this, [this] { Vai(true); });
    connect(chiudi, &QToolButton::clicked, this, [this] { Chiudi(); });
    hide();
}

void FTerminaleBarraRicerca::Apri()
{
    const bool chiusa = !isVisible();
    Disponi();
    show();
    raise();
    campo_->setFocus(Qt::ShortcutFocusReason);
    campo_->selectAll();
    if (chiusa && !campo_->text().isEmpty())
        Cambiata(); // the text kept from the last time, on what the terminal holds now
    ++giro_;
    vista_.RicercaCambiata();
}

void FTerminaleBarraRicerca::Chiudi()
{
    if (!isVisible())
        return;
    hide();
    ++giro_;
    vista_.RicercaCambiata();
    vista_.setFocus(Qt::OtherFocusReason);
}

void FTerminaleBarraRicerca::Disponi()
{
    // Grows with a longer count or error, never shrinks while open: the boxes stay under the pointer.
    const int w =
        std::min(std::max(isVisible() ? width() : 0, sizeHint().width()), std::max(vista_.width() - 24, 120));
    resize(w, sizeHint().height());
    move(std::max(vista_.width() - w - 16, 0), 4);
}

FTerminaleRicerca::FTrovata FTerminaleBarraRicerca::Attuale() const
{
    if (indice_ < 0 || indice_ >= static_cast<int>(trovate_.size()))
        return {-1, 0, 0};
    return trovate_[static_cast<std::size_t>(indice_)];
}

QString FTerminaleBarraRicerca::Conteggio() const
{
    return conteggio_->text();
}

bool FTerminaleBarraRicerca::Cerca(bool forza)
{
    FTerminale& t = vista_.Terminale();
    const std::uint64_t modifiche = t.Modifiche.load(std::memory_order_acquire);
    if (!forza && modifiche == modifiche_)
        return false;
    modifiche_ = modifiche;
    std::lock_guard lock(t.Blocco);
    // The alternate screen has no scrollback to show: only its own rows count.
    trovate_ = ricerca_.Cerca(t, t.InAlternativo() ? t.RigheStorico() : 0, -1, &interrotta_);
    return true;
}

void FTerminaleBarraRicerca::Cambiata()
{
    ricerca_ = FTerminaleRicerca(campo_->text(), maiuscole_->isChecked(), regex_->isChecked());
    Cerca(true);
    // The match nearest the bottom of what the view shows, at or above it.
    indice_ = -1;
    if (!trovate_.empty()) {
        int ultima = 0;
        {
            std::lock_guard lock(vista_.Terminale().Blocco);
            const FTerminale& t = vista_.Terminale();
            ultima = t.RigheStorico() - vista_.Scorrimento() + t.Righe() - 1;
        }
        const auto dopo = std::upper_bound(trovate_.begin(), trovate_.end(), FTrovata{ultima, 1 << 30, 0}, Prima);
        indice_ = dopo == trovate_.begin() ? static_cast<int>(trovate_.size()) - 1
                                           : static_cast<int>(dopo - trovate_.begin()) - 1;
    }
    Mostra();
}

void FTerminaleBarraRicerca::Vai(bool avanti)
{
    const FTrovata prima = Attuale();
    if (Cerca(false) && prima.Riga >= 0) {
        // Found again on what the model holds now: step from where the current match was.
        const auto da = std::lower_bound(trovate_.begin(), trovate_.end(), prima, Prima);
        indice_ = static_cast<int>(da - trovate_.begin());
        if (da != trovate_.end() && *da == prima)
            indice_ += avanti ? 1 : -1;
        else if (!avanti)
            indice_ -= 1;
    } else if (indice_ < 0) {
        indice_ = avanti ? 0 : static_cast<int>(trovate_.size()) - 1;
    } else {
        indice_ += avanti ? 1 : -1;
    }
    const int n = static_cast<int>(trovate_.size());
    indice_ = n == 0 ? -1 : (indice_ % n + n) % n;
    Mostra();
}

void FTerminaleBarraRicerca::Mostra()
{
    QString testo;
    if (!ricerca_.Errore().isEmpty())
        testo = ricerca_.Errore();
    else if (campo_->text().isEmpty())
        testo.clear();
    else if (trovate_.empty())
        testo = QStringLiteral("nessuna corrispondenza");
    else
        testo = QStringLiteral("%1 di %2").arg(Numero(static_cast<std::size_t>(indice_) + 1), Numero(trovate_.size()));
    if (interrotta_ && !testo.isEmpty())
        testo += QStringLiteral(" (ricerca interrotta)");
    conteggio_->setText(testo);
    conteggio_->setStyleSheet(ricerca_.Errore().isEmpty() ? QString() : QStringLiteral("color:#d32f2f"));
    if (isVisible())
        Disponi();
    ++giro_;
    if (const FTrovata f = Attuale(); f.Riga >= 0)
        vista_.MostraRiga(f.Riga);
    vista_.RicercaCambiata();
}

bool FTerminaleBarraRicerca::eventFilter(QObject* oggetto, QEvent* e)
{
    const bool nostro = oggetto == campo_ || oggetto == maiuscole_ || oggetto == regex_;
    if (nostro && e->type() == QEvent::KeyPress) {
        const auto* tasto = static_cast<QKeyEvent*>(e);
        if (tasto->key() == Qt::Key_Return || tasto->key() == Qt::Key_Enter) {
            Vai(!tasto->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
        if (tasto->key() == Qt::Key_Escape) {
            Chiudi();
            return true;
        }
    }
    if (nostro && e->type() == QEvent::ShortcutOverride) {
        // Escape and Enter belong to the bar while it has the focus, whatever the window binds them to.
        const auto* tasto = static_cast<QKeyEvent*>(e);
        if (tasto->key() == Qt::Key_Escape || tasto->key() == Qt::Key_Return || tasto->key() == Qt::Key_Enter) {
            e->accept();
            return true;
        }
    }
    return QWidget::eventFilter(oggetto, e);
}

} // namespace FONDA::RENDER
