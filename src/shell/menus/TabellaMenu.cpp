#include "shell/menus/TabellaMenu.h"

#include "fui/kit/FAva.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include <utility>

namespace Nivara {

// --- Rows ---

VoceMenu VoceMenu::Comando(const QString& testo, std::function<void()> azione)
{
    VoceMenu voce;
    voce.Testo = testo;
    if (azione)
        voce.Azione = [azione = std::move(azione)](bool) { azione(); };
    return voce;
}

VoceMenu VoceMenu::Spuntabile(const QString& testo, std::function<bool()> spunta, std::function<void(bool)> azione)
{
    VoceMenu voce;
    voce.Testo = testo;
    voce.Spunta = std::move(spunta);
    voce.Azione = std::move(azione);
    return voce;
}

VoceMenu VoceMenu::Separatore()
{
    VoceMenu voce;
    voce.Tipo = Genere::Separatore;
    return voce;
}

VoceMenu VoceMenu::Sottomenu(const QString& testo, QList<VoceMenu> voci)
{
    VoceMenu voce;
    voce.Tipo = Genere::Sottomenu;
    voce.Testo = testo;
    voce.Voci = std::move(voci);
    return voce;
}

VoceMenu VoceMenu::Sottomenu(const QString& testo, std::function<void(QMenu*)> riempi)
{
    VoceMenu voce;
    voce.Tipo = Genere::Sottomenu;
    voce.Testo = testo;
    voce.Riempi = std::move(riempi);
    return voce;
}

VoceMenu VoceMenu::Elenco(std::function<QList<VoceMenu>()> genera)
{
    VoceMenu voce;
    voce.Tipo = Genere::Elenco;
    voce.Genera = std::move(genera);
    return voce;
}

VoceMenu VoceMenu::ConTasto(const QString& tasto, const QStringList& altri) &&
{
    Tasto = tasto;
    AltriTasti = altri;
    return std::move(*this);
}

VoceMenu VoceMenu::ConMostrato(const QString& mostrato) &&
{
    Mostrato = mostrato;
    return std::move(*this);
}

VoceMenu VoceMenu::ConSuggerimento(const QString& testo) &&
{
    Suggerimento = testo;
    return std::move(*this);
}

VoceMenu VoceMenu::ConNome(const QString& nome) &&
{
    Nome = nome;
    return std::move(*this);
}

VoceMenu VoceMenu::ConDato(const QVariant& dato) &&
{
    Dato = dato;
    return std::move(*this);
}

VoceMenu VoceMenu::Radio() &&
{
    Esclusiva = true;
    return std::move(*this);
}

VoceMenu VoceMenu::AbilitataSe(std::function<bool()> abilitata) &&
{
    Abilitata = std::move(abilitata);
    return std::move(*this);
}

VoceMenu VoceMenu::Disabilitata() &&
{
    Abilitata = [] { return false; };
    return std::move(*this);
}

VoceMenu VoceMenu::In(QAction** dove) &&
{
    Dove = dove;
    return std::move(*this);
}

QString VoceMenu::Letterale(QString testo)
{
    return testo.replace(u'_', QStringLiteral("__"));
}

MenuBarra::MenuBarra(const QString& titolo, QList<VoceMenu> voci) : Titolo(titolo), Voci(std::move(voci)) {}

MenuBarra MenuBarra::ConNome(const QString& nome) &&
{
    Nome = nome;
    return std::move(*this);
}

MenuBarra MenuBarra::ConSuggerimenti() &&
{
    Suggerimenti = true;
    return std::move(*this);
}

MenuBarra MenuBarra::VisibileSe(std::function<bool()> visibile) &&
{
    Visibile = std::move(visibile);
    return std::move(*this);
}

MenuBarra MenuBarra::In(QMenu** dove) &&
{
    Dove = dove;
    return std::move(*this);
}

// --- Building ---

TabellaMenu::TabellaMenu(QWidget* finestra) : finestra_(finestra) {}

TabellaMenu::~TabellaMenu()
{
    // The window deletes its menus after this is gone.
    for (auto& [menu, costruito] : menu_)
        QObject::disconnect(costruito.Fine);
}

void TabellaMenu::Costruisci(QMenuBar* barra, const QList<MenuBarra>& menu)
{
    for (const MenuBarra& m : menu) {
        // Owned by the window, not by the bar: the title area's rules must not reach the drop-downs.
        auto* nuovo = new QMenu(FUI::FAva::Mnemonic(m.Titolo), finestra_);
        if (!m.Nome.isEmpty())
            nuovo->setObjectName(m.Nome);
        if (m.Suggerimenti)
            nuovo->setToolTipsVisible(true);
        barra->addMenu(nuovo);
        Riempi(nuovo, m.Voci);
        if (m.Visibile) {
            barra_.append({nuovo->menuAction(), {}, {}, m.Visibile});
            SegnaUno(barra_.back());
        }
        if (m.Dove)
            *m.Dove = nuovo;
    }
}

void TabellaMenu::Riempi(QMenu* menu, const QList<VoceMenu>& voci)
{
    Costruito& costruito = menu_[menu];
    if (!costruito.Fine)
        costruito.Fine = QObject::connect(menu, &QObject::destroyed, [this, menu] { menu_.erase(menu); });
    costruito.Voci = voci;
    Metti(menu, voci);
}

void TabellaMenu::Rifai(QMenu* menu)
{
    const auto trovato = menu_.find(menu);
    if (trovato == menu_.end())
        return;
    Costruito& costruito = trovato->second;
    // Off the window first: a cleared menu deletes only the items no other widget shows.
    for (const QPointer<QAction>& voce : costruito.Tasti)
        if (voce)
            finestra_->removeAction(voce);
    costruito.Tasti.clear();
    costruito.Stati.clear();
    delete costruito.Gruppo.data();
    menu->clear();
    Metti(menu, costruito.Voci);
}

void TabellaMenu::Metti(QMenu* menu, const QList<VoceMenu>& voci)
{
    for (const VoceMenu& voce : voci)
        Aggiungi(menu, voce);
}

void TabellaMenu::Aggiungi(QMenu* menu, const VoceMenu& voce)
{
    QAction* fatta = nullptr;
    switch (voce.Tipo) {
    case VoceMenu::Genere::Elenco:
        if (voce.Genera)
            Metti(menu, voce.Genera());
        return;
    case VoceMenu::Genere::Separatore:
        fatta = menu->addSeparator();
        break;
    case VoceMenu::Genere::Sottomenu: {
        auto* sotto = new QMenu(FUI::FAva::Mnemonic(voce.Testo), menu);
        if (voce.Riempi)
            voce.Riempi(sotto);
        else
            Riempi(sotto, voce.Voci);
        menu->addMenu(sotto);
        fatta = sotto->menuAction();
        break;
    }
    case VoceMenu::Genere::Comando: {
        fatta = FUI::FAva::Content(new QAction(menu), voce.Testo);
        if (voce.Azione)
            QObject::connect(fatta, &QAction::triggered, fatta, [azione = voce.Azione](bool acceso) { azione(acceso); });
        menu->addAction(fatta);
        if (!voce.Tasto.isEmpty()) {
            FUI::FAva::HotKeys(fatta, QStringList{voce.Tasto} + voce.AltriTasti);
            fatta->setShortcutContext(Qt::WindowShortcut);
            finestra_->addAction(fatta); // the key works wherever the focus is in this window
            menu_[menu].Tasti.append(fatta);
        }
        if (!voce.Mostrato.isEmpty())
            fatta->setText(fatta->text() + u'\t' + voce.Mostrato);
        if (!voce.Suggerimento.isEmpty())
            fatta->setToolTip(voce.Suggerimento);
        if (voce.Dato.isValid())
            fatta->setData(voce.Dato);
        if (voce.Spunta)
            fatta->setCheckable(true);
        if (voce.Esclusiva) {
            Costruito& costruito = menu_[menu];
            if (!costruito.Gruppo) {
                costruito.Gruppo = new QActionGroup(menu);
                costruito.Gruppo->setExclusive(true);
            }
            costruito.Gruppo->addAction(fatta);
        }
        break;
    }
    }
    if (!voce.Nome.isEmpty())
        fatta->setObjectName(voce.Nome);
    if (voce.Spunta || voce.Abilitata) {
        menu_[menu].Stati.append({fatta, voce.Spunta, voce.Abilitata, {}});
        SegnaUno(menu_[menu].Stati.back());
    }
    if (voce.Dove)
        *voce.Dove = fatta;
}

void TabellaMenu::Segna(QAction* voce)
{
    for (const Stato& stato : barra_)
        if (!voce || stato.Voce == voce)
            SegnaUno(stato);
    for (const auto& [menu, costruito] : menu_)
        for (const Stato& stato : costruito.Stati)
            if (!voce || stato.Voce == voce)
                SegnaUno(stato);
}

void TabellaMenu::SegnaUno(const Stato& stato)
{
    if (!stato.Voce)
        return;
    if (stato.Spunta)
        stato.Voce->setChecked(stato.Spunta());
    if (stato.Abilitata)
        stato.Voce->setEnabled(stato.Abilitata());
    if (stato.Visibile)
        stato.Voce->setVisible(stato.Visibile());
}

} // namespace Nivara
