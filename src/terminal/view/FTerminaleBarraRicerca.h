#pragma once

#include "terminal/model/FTerminaleRicerca.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace FONDA::RENDER {

class FTerminaleVista;

// The search bar of a terminal view (Ctrl+Shift+F), at the view's top right: the text, "maiuscole/minuscole"
// and "espressione regolare"; Enter and Shift+Enter go to the next and previous match (newer and older,
// round the ends), scrolling the view there; "3 di 17" counts them; a bad regular expression is told in the
// bar; Escape closes it. The matches are those of the scrollback and the screen (the screen alone on the
// alternate screen), found again when the text or an option changes and, before a step, when the model changed
// since; the view highlights those it shows.
class FTerminaleBarraRicerca : public QWidget {
    Q_OBJECT

public:
    using FTrovata = FTerminaleRicerca::FTrovata;

    explicit FTerminaleBarraRicerca(FTerminaleVista& vista);

    // Shows the bar with its text selected and the focus in it.
    void Apri();
    // Hides the bar, drops the highlight and gives the focus back to the view.
    void Chiudi();
    // Places the bar at the view's top right (the view calls it when resized).
    void Disponi();
    // Next (avanti) or previous match; none without matches.
    void Vai(bool avanti);

    QLineEdit* Campo() const { return campo_; }
    QCheckBox* Maiuscole() const { return maiuscole_; }
    QCheckBox* Regex() const { return regex_; }
    // "3 di 17", "nessuna corrispondenza", the error, or "" with no text.
    QString Conteggio() const;

    // For the view's frames: the search (null while closed), the current match and a number that changes
    // whenever either does.
    const FTerminaleRicerca* Ricerca() const { return isVisible() ? &ricerca_ : nullptr; }
    FTrovata Attuale() const;
    std::uint64_t Giro() const { return giro_; }
    const std::vector<FTrovata>& Trovate() const { return trovate_; }

protected:
    bool eventFilter(QObject* oggetto, QEvent* e) override;

private:
    // The text or an option changed: compile, search, and go to the match nearest the bottom of the view.
    void Cambiata();
    // Searches the model again; true when it did (the model changed since, or forza).
    bool Cerca(bool forza);
    void Mostra();

    FTerminaleVista& vista_;
    QLineEdit* campo_;
    QCheckBox* maiuscole_;
    QCheckBox* regex_;
    QLabel* conteggio_;
    FTerminaleRicerca ricerca_;
    std::vector<FTrovata> trovate_;
    int indice_ = -1;
    bool interrotta_ = false; // the last search stopped at its time limit
    std::uint64_t modifiche_ = ~std::uint64_t{0};
    std::uint64_t giro_ = 1;
};

} // namespace FONDA::RENDER
