#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class QPushButton;
class QScrollBar;

namespace FONDA::RENDER {

class FTerminaleVista;

// The scroll position of a terminal view: a slim scrollbar along its right edge in the colours of the
// terminal's theme (hidden on the alternate screen, which has no scrollback, and while
// there is no scrollback yet), and while the view is scrolled
// back an indicator of how far ("↑ 1.234 righe") that returns to the bottom when clicked. Both are children of
// the view; the view calls Aggiorna when it draws a frame and Disponi when it is resized, so nothing runs
// while the view is idle.
class FTerminaleBarraScorrimento : public QObject {
    Q_OBJECT

public:
    static constexpr int Larghezza = 7;

    explicit FTerminaleBarraScorrimento(FTerminaleVista& vista);

    // Reads the model (takes its Blocco) and the view's scroll position.
    void Aggiorna();
    void Disponi();

    QScrollBar* Barra() const { return barra_; }
    QPushButton* Indicatore() const { return indicatore_; }
    // "↑ 1 riga", "↑ 1.234 righe".
    static QString TestoIndicatore(int righe);

private:
    void Colora(std::uint32_t testo, std::uint32_t sfondo);

    FTerminaleVista& vista_;
    QScrollBar* barra_;
    QPushButton* indicatore_;
    std::uint64_t colori_ = ~std::uint64_t{0};
    bool aggiornando_ = false;
};

} // namespace FONDA::RENDER
