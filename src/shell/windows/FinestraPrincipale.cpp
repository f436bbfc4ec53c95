#include "shell/windows/FinestraPrincipale.h"

#include "fonda/settings/FSettings.h"
#include "fui/log/FLog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>
#include <QTabWidget>

#include <cmath>
#include <exception>

#ifndef NIVARA_VERSION
#define NIVARA_VERSION ""
#endif

namespace Nivara {

namespace {
const QString kX = "finestra.principale.x";
const QString kY = "finestra.principale.y";
const QString kWidth = "finestra.principale.width";
const QString kHeight = "finestra.principale.height";
constexpr int kLarghezza = 1100;
constexpr int kAltezza = 700;
} // namespace

FinestraPrincipale::FinestraPrincipale(FONDA::FSettings& settings, QWidget* parent)
    : QMainWindow(parent), settings_(settings)
{
    schede_ = new QTabWidget(this);
    schede_->setDocumentMode(true);
    schede_->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(schede_);

    setWindowTitle("NIVARA");
    resize(kLarghezza, kAltezza);
    CostruisciMenu();
    RipristinaPosizione();
}

QString FinestraPrincipale::Versione()
{
    return QStringLiteral(NIVARA_VERSION);
}

void FinestraPrincipale::CostruisciMenu()
{
    QMenu* file = menuBar()->addMenu("&File");
    QAction* esci = file->addAction("&Esci");
    connect(esci, &QAction::triggered, this, &QWidget::close);
}

void FinestraPrincipale::RipristinaPosizione()
{
    // The keys are only read when present, so a first start does not store guesses.
    if (settings_.Contains(kWidth) && settings_.Contains(kHeight)) {
        const int w = settings_.GetInt(kWidth, kLarghezza);
        const int h = settings_.GetInt(kHeight, kAltezza);
        if (w > 0 && h > 0)
            resize(w, h);
    }
    if (settings_.Contains(kX) && settings_.Contains(kY))
        move(settings_.GetInt(kX, 0), settings_.GetInt(kY, 0));
    else
        Centra();
}

void FinestraPrincipale::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!aperta_) {
        aperta_ = true;
        DentroLoSchermo();
    }
}

void FinestraPrincipale::Centra()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Qt works in device-independent units, so the scaling is already applied.
    const QRect area = screen->availableGeometry();
    move(area.x() + static_cast<int>((area.width() - width()) * 0.5),
         area.y() + static_cast<int>((area.height() - height()) * 0.5));
}

void FinestraPrincipale::DentroLoSchermo()
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const bool troppoGrande = width() > area.width() * 0.9 || height() > area.height() * 0.9;
    const bool fuori = x() < area.x() || y() < area.y() || x() + width() > area.x() + area.width() + 8 ||
                       y() + height() > area.y() + area.height() + 8;
    if (troppoGrande) {
        resize(std::min(static_cast<int>(std::nearbyint(area.width() * 0.75)), kLarghezza),
               std::min(static_cast<int>(std::nearbyint(area.height() * 0.75)), kAltezza));
        Centra();
    } else if (fuori) {
        Centra();
    }
}

void FinestraPrincipale::closeEvent(QCloseEvent* event)
{
    chiusura_ = true;
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
        settings_.Change(kX, x());
        settings_.Change(kY, y());
        settings_.Change(kWidth, width());
        settings_.Change(kHeight, height());
    }
    try {
        settings_.Save();
    } catch (const std::exception& e) {
        FUI::FLog::Error("impostazioni non salvate", e);
    }
    event->accept();
}

} // namespace Nivara
