/*
 * Turns the selection changes of a single-choice list into Scelto, and Enter into Confermato.
 * While riempiendo_ is set the selection handler stays silent, which lets Riempi and Nessuna
 * change the list without telling each step. Riempi settles the row first, rebuilds the list in
 * silence and then emits the result itself.
 */
#include "fui/kit/FElencoNomi.h"

#include <algorithm>

namespace FUI {

FElencoNomi::FElencoNomi(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (riempiendo_)
            return;
        if (const auto nome = Scelta())
            emit Scelto(*nome);
    });
}

void FElencoNomi::Riempi(const QStringList& nomi, const std::optional<QString>& voluto)
{
    int scelta = -1;
    for (int i = 0; voluto && i < nomi.size() && scelta < 0; ++i)
        if (Uguali(nomi[i], *voluto))
            scelta = i;
    if (scelta < 0 && !nomi.isEmpty())
        scelta = 0;
    // clear() and setCurrentRow can each change the selection, so both run muted. The flag is
    // lowered before the emit, so slots already see a normal list; with no names nothing is
    // emitted.
    riempiendo_ = true;
    clear();
    addItems(nomi);
    if (scelta >= 0)
        setCurrentRow(scelta);
    riempiendo_ = false;
    if (scelta >= 0)
        emit Scelto(nomi[scelta]);
}

void FElencoNomi::keyPressEvent(QKeyEvent* evento)
{
    const auto nome = Scelta();
    // Without a chosen name, or with a modifier held, the key goes on to QListWidget.
    if ((evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter) && evento->modifiers() == Qt::NoModifier &&
        nome) {
        evento->accept();
        emit Confermato(*nome);
        return;
    }
    QListWidget::keyPressEvent(evento);
}

std::optional<QString> FElencoNomi::Scelta() const
{
    const QList<QListWidgetItem*> scelti = selectedItems();
    if (scelti.isEmpty())
        return std::nullopt;
    return scelti.first()->text();
}

void FElencoNomi::Nessuna()
{
    riempiendo_ = true;
    // Qt keeps the current row and the selection apart, so both are reset.
    setCurrentRow(-1);
    clearSelection();
    riempiendo_ = false;
}

QString FElencoNomi::NomeLibero(const QStringList& nomi, const QString& base)
{
    const auto usato = [&nomi](const QString& nome) {
        return std::any_of(nomi.cbegin(), nomi.cend(), [&nome](const QString& n) { return Uguali(n, nome); });
    };
    if (!usato(base))
        return base;
    // With "Rete" and "rete (2)" in use, base "rete" gives "rete (3)". The loop ends because nomi
    // is finite and each n makes a new name.
    for (int n = 2;; ++n) {
        const QString nome = base + QStringLiteral(" (") + QString::number(n) + u')';
        if (!usato(nome))
            return nome;
    }
}

bool FElencoNomi::Uguali(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace FUI
