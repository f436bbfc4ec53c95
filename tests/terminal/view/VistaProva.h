#pragma once

#include "terminal/view/FTerminaleBarraRicerca.h"
#include "terminal/view/FTerminaleVista.h"

#include "support/KitApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Nivara::Test {

using FONDA::RENDER::FTerminaleVista;

// A view with a grid of the given size, shown (offscreen) unless told otherwise, and the bytes it sent.
class VistaProva : public ::testing::Test {
protected:
    VistaProva() { KitApp(); }

    FTerminaleVista& Vista(int colonne = 20, int righe = 5, int storico = 100, bool mostra = true)
    {
        // Replaces the view of an earlier call, whose reference is then no longer valid.
        vista_ = std::make_unique<FTerminaleVista>(storico);
        QObject::connect(vista_.get(), &FTerminaleVista::Dati, vista_.get(),
                         [this](FTerminaleVista*, const QByteArray& b) { dati_ += b; });
        vista_->resize(Dimensione(*vista_, colonne, righe));
        if (mostra) {
            vista_->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(vista_.get()));
        } else {
            // A view that is not shown gets its grid set directly here, rather than through the
            // layout of a window.
            vista_->Terminale().Ridimensiona(colonne, righe);
        }
        return *vista_;
    }

    static QSize Dimensione(FTerminaleVista& v, int colonne, int righe)
    {
        return QSize(static_cast<int>(std::ceil(FTerminaleVista::Margine + FTerminaleVista::MargineDestro +
                                                colonne * v.LarghezzaCella())),
                     static_cast<int>(std::ceil(2 * FTerminaleVista::Margine + righe * v.AltezzaCella())));
    }

    // The search bar opened on testo; the screen's background and the highlight's colour (palette yellow).
    struct ColoriRicerca {
        std::uint32_t sfondo = 0;
        std::uint32_t giallo = 0;
    };
    static ColoriRicerca Cerca(FTerminaleVista& v, const QString& testo)
    {
        v.ApriRicerca();
        v.BarraRicerca()->Campo()->setText(testo);
        std::lock_guard lock(v.Terminale().Blocco);
        return {v.Terminale().ColoreSfondo, v.Terminale().Tavolozza[3]};
    }

    // The centre of a cell (or a point at the given fractions of it), in control coordinates.
    QPointF Punto(int riga, int colonna, double fx = 0.5, double fy = 0.5) const
    {
        return QPointF(FTerminaleVista::Margine + (colonna + fx) * vista_->LarghezzaCella(),
                       FTerminaleVista::Margine + (riga + fy) * vista_->AltezzaCella());
    }

    QRgb Pixel(const QImage& img, int riga, int colonna, double fx = 0.5, double fy = 0.5) const
    {
        const QPointF p = Punto(riga, colonna, fx, fy);
        return img.pixel(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))) & 0xFFFFFFu;
    }

    void Mouse(QEvent::Type tipo, Qt::MouseButton pulsante, Qt::MouseButtons premuti, QPointF punto,
               Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        // The event carries both local and global positions, so the global one is derived from the
        // same point.
        QMouseEvent e(tipo, punto, vista_->mapToGlobal(punto), pulsante, premuti, m);
        QApplication::sendEvent(vista_.get(), &e);
    }
    void Premi(int riga, int colonna, Qt::MouseButton p = Qt::LeftButton, Qt::KeyboardModifiers m = {})
    {
        Mouse(QEvent::MouseButtonPress, p, p, Punto(riga, colonna), m);
    }
    void Rilascia(int riga, int colonna, Qt::MouseButton p = Qt::LeftButton, Qt::KeyboardModifiers m = {})
    {
        // The list of held buttons is the state after the event: the released button is no longer
        // in it.
        Mouse(QEvent::MouseButtonRelease, p, Qt::NoButton, Punto(riga, colonna), m);
    }
    void Muovi(int riga, int colonna, Qt::MouseButtons premuti, Qt::KeyboardModifiers m = {})
    {
        Mouse(QEvent::MouseMove, Qt::NoButton, premuti, Punto(riga, colonna), m);
    }
    void Doppio(int riga, int colonna)
    {
        // Follows the order in which Qt delivers a double click, where the second press is
        // replaced by the double-click event.
        Premi(riga, colonna);
        Rilascia(riga, colonna);
        Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, Punto(riga, colonna));
        Rilascia(riga, colonna);
    }
    // Eighths of a degree, as Qt counts them: 120 is one notch of 15 degrees, positive for up.
    void Rotella(int ottavi, int riga = 0, int colonna = 0)
    {
        const QPointF p = Punto(riga, colonna);
        QWheelEvent e(p, vista_->mapToGlobal(p), QPoint(), QPoint(0, ottavi), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(vista_.get(), &e);
    }
    // Gives the view the keyboard focus in an active window.
    bool Fuoco()
    {
        // Activation goes through the window system and may come later, hence the wait.
        vista_->activateWindow();
        vista_->setFocus();
        return QTest::qWaitFor([this] { return vista_->hasFocus(); });
    }

    std::unique_ptr<FTerminaleVista> vista_;
    QByteArray dati_;
};

} // namespace Nivara::Test
