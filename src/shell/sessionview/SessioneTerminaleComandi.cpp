// The session widget's display modes, clipboard, keys and dictation.

#include "shell/sessionview/SessioneTerminale.h"

#include "shell/look/TemiColori.h"
#include "terminal/model/FTerminale.h"
#include "terminal/view/FTerminaleVista.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWheelEvent>

namespace Nivara {

using FONDA::RENDER::FTerminale;
using FONDA::RENDER::FTerminaleVista;

void SessioneTerminale::Colori(const TemaColori& tema)
{
    for (FTerminaleVista* vista : {vista_, vistaB_}) {
        if (!vista)
            continue;
        TemiColori::Applica(vista->Terminale(), tema);
        vista->DaRidisegnare = true;
        vista->update();
    }
}

void SessioneTerminale::Carattere(double corpo)
{
    for (FTerminaleVista* vista : {vista_, vistaB_}) {
        if (vista)
            vista->ImpostaCorpo(corpo);
    }
}

void SessioneTerminale::ApplicaPreferenze(const PreferenzeTerminale& preferenze)
{
    QList<int> lasciati;
    for (const auto& [tieni, tasto] : {std::pair{preferenze.F2, Qt::Key_F2}, std::pair{preferenze.F5, Qt::Key_F5},
                                       std::pair{preferenze.F12, Qt::Key_F12}})
        if (tieni)
            lasciati.append(tasto);
    for (FTerminaleVista* vista : {vista_, vistaB_}) {
        if (!vista)
            continue;
        vista->ImpostaFamiglia(preferenze.Famiglia.isEmpty() ? QString::fromLatin1(FTerminaleVista::FamigliaDiSerie)
                                                             : preferenze.Famiglia);
        vista->ImpostaCorpo(preferenze.Corpo);
        vista->ImpostaInterlinea(preferenze.Interlinea);
        vista->ImpostaStorico(preferenze.Storico);
        vista->ImpostaCursore(preferenze.CodiceCursore(), preferenze.Lampeggio);
        vista->ImpostaCopiaSelezione(preferenze.CopiaSelezione);
        vista->ImpostaTastiLasciati(lasciati);
        vista->update();
    }
}

void SessioneTerminale::Copia()
{
    if (!vista_->HaScelta())
        return;
    vista_->Copia();
    vista_->SceltaDa.Riga = -1;
    vista_->DaRidisegnare = true;
    vista_->update();
}

void SessioneTerminale::SelezionaTutto()
{
    FTerminale& modello = Terminale();
    {
        std::lock_guard guardia(modello.Blocco);
        vista_->SceltaDa = {0, 0};
        vista_->SceltaA = {modello.RigheStorico() + modello.Righe() - 1, modello.Colonne() - 1};
    }
    vista_->DaRidisegnare = true;
    vista_->update();
}

void SessioneTerminale::Pulisci()
{
    sessione_->Pulisci();
    sessione_->PulisciColonne();
    vista_->setFocus();
}

void SessioneTerminale::LeggiSelezione()
{
    const auto voce = Voce();
    if (!voce)
        return;
    voce->Parla(vista_->HaScelta() ? vista_->TestoScelto() : McpSchermo(0), true);
}

bool SessioneTerminale::eventFilter(QObject* oggetto, QEvent* evento)
{
    if ((oggetto == vista_ || oggetto == vistaB_) && evento->type() == QEvent::Wheel) {
        auto* rotella = static_cast<QWheelEvent*>(evento);
        if (rotella->modifiers() == Qt::ControlModifier) {
            const int verso = rotella->angleDelta().y();
            if (verso != 0)
                ChiediCarattere(verso > 0 ? +1 : -1);
            rotella->accept();
            return true;
        }
    }
    // Eaten unaccepted, a reserved key goes on to the window's shortcut whatever the view would claim.
    if (oggetto == vista_ && evento->type() == QEvent::ShortcutOverride && riservato_ &&
        riservato_(*static_cast<QKeyEvent*>(evento)))
        return true;
    if (vistaB_ && (oggetto == vista_ || oggetto == vistaB_)) {
        if (evento->type() == QEvent::Wheel)
            return RotellaPonte(static_cast<QWheelEvent*>(evento));
        if (oggetto == vistaB_ && evento->type() == QEvent::FocusIn)
            emit Attivata(this);
    }
    if (oggetto != vista_)
        return QWidget::eventFilter(oggetto, evento);
    switch (evento->type()) {
    case QEvent::KeyPress:
        return TastoGiu(static_cast<QKeyEvent*>(evento));
    case QEvent::KeyRelease:
        return TastoSu(static_cast<QKeyEvent*>(evento));
    case QEvent::FocusIn:
        emit Attivata(this);
        return false;
    case QEvent::ContextMenu:
        menu_->popup(static_cast<QContextMenuEvent*>(evento)->globalPos());
        return true;
    default:
        return QWidget::eventFilter(oggetto, evento);
    }
}

bool SessioneTerminale::TastoGiu(QKeyEvent* evento)
{
    const Qt::KeyboardModifiers modificatori =
        evento->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int tasto = evento->key();
    const bool nessuno = modificatori == Qt::NoModifier;
    const bool ctrl = modificatori == Qt::ControlModifier;

    // F8 is dictation while a voice client exists; without one it is the remote program's key like any other.
    if (tasto == Qt::Key_F8 && nessuno && Voce()) {
        // Held down, the key repeats: only the first press starts anything.
        const auto voce = Voce();
        if (!evento->isAutoRepeat() && !dettatura_ && voce) {
            if (!Connessa()) {
                Nota(QStringLiteral("dettatura: il terminale non e' connesso"));
            } else {
                dettatura_ = voce->InizioDettatura();
                if (dettatura_)
                    Stato(QStringLiteral("\u25cf ascolto... (lascia F8 per finire)"));
            }
        }
        return true;
    }
    if (tasto == Qt::Key_F7 && nessuno && Voce()) {
        LeggiSelezione();
        return true;
    }
    // Also where no window has Shift+F7 as a menu key (a terminal in a window of its own).
    if (tasto == Qt::Key_F7 && modificatori == Qt::ShiftModifier) {
        if (const auto voce = Voce()) {
            voce->Zitto();
            return true;
        }
    }
    if (ctrl && (tasto == Qt::Key_C || tasto == Qt::Key_Insert) && vista_->HaScelta()) {
        Copia();
        return true;
    }
    // While connected Ctrl+V is the remote program's (vim's block selection, the shell's quoted insert); the
    // paste keys that no terminal program needs are Ctrl+Shift+V (in the view) and Shift+Insert.
    if ((ctrl && tasto == Qt::Key_V && !Connessa()) || (modificatori == Qt::ShiftModifier && tasto == Qt::Key_Insert)) {
        vista_->Incolla();
        return true;
    }
    return false;
}

bool SessioneTerminale::TastoSu(QKeyEvent* evento)
{
    if (evento->key() != Qt::Key_F8 || !dettatura_ || evento->isAutoRepeat())
        return false;
    dettatura_ = false;
    Stato(QStringLiteral("riconoscimento..."));
    FineDettatura();
    return true;
}

void SessioneTerminale::FineDettatura()
{
    const auto voce = Voce();
    auto riprendi = [sessione = QPointer<SessioneTerminale>(this)](const std::optional<QString>& testo) {
        if (!sessione)
            return;
        if (sessione->Connessa() && sessione->ConnessioneA())
            sessione->Stato(QStringLiteral("connesso: ") + sessione->ConnessioneA()->Nome);
        else
            sessione->Stato(QStringLiteral("non connesso"));
        if (!testo || testo->trimmed().isEmpty()) {
            sessione->Nota(QStringLiteral("dettatura: niente di capito"));
            return;
        }
        QByteArray dati = testo->toUtf8();
        const auto voce = Voce();
        if (voce && voce->InvioDettatura())
            dati.append('\r');
        sessione->DallaTastiera(dati);
    };
    if (!voce) {
        riprendi(std::nullopt);
        return;
    }
    voce->FineDettatura().Then(riprendi);
}

} // namespace Nivara
