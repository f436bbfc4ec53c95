#include "fui/logview/FLogWindow.h"

#include "fui/logview/FLogView.h"
#include "fui/window/FWindowPlace.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace FUI {

QPointer<FLogWindow> FLogWindow::instance_;

FLogWindow::FLogWindow() : QWidget(nullptr, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Log"));
    resize(900, 520);
    setMinimumSize(420, 240);

    view_ = new FLogView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(view_);

    // Quitting closes it for good, so nothing is left hidden behind.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &FLogWindow::ReallyClose);
}

FLogWindow& FLogWindow::Instance()
{
    if (!instance_)
        instance_ = new FLogWindow;
    return *instance_;
}

void FLogWindow::Open(QWidget* owner)
{
    FLogWindow& window = Instance();
    if (!window.isVisible()) {
        window.SetOwner(owner ? owner->window() : nullptr);
        window.show();
    }
    if (window.isMinimized())
        window.showNormal();
    window.raise();
    window.activateWindow();
}

void FLogWindow::SetOwner(QWidget* owner)
{
    if (owner == owner_)
        return;
    if (owner_)
        owner_->removeEventFilter(this);
    owner_ = owner;
    // A child window stays above its owner and goes when the owner is deleted.
    const QRect place = geometry();
    setParent(owner, windowFlags() | Qt::Window);
    setGeometry(place);
    if (owner_)
        owner_->installEventFilter(this);
}

bool FLogWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The owner's close may still be refused by the owner: judge once it has been handled.
    if (watched == owner_ && event->type() == QEvent::Close) {
        QTimer::singleShot(0, this, [this] {
            if (owner_ && !owner_->isVisible())
                ReallyClose();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void FLogWindow::showEvent(QShowEvent* event)
{
    // The first time centred on its owner, title bar inside the screen; later where the user left it, kept
    // inside.
    FWindowPlace::Fit(this, owner_);
    setAttribute(Qt::WA_Moved);
    QWidget::showEvent(event);
}

void FLogWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FLogWindow::closeEvent(QCloseEvent* event)
{
    if (closing_ || QCoreApplication::closingDown()) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
}

void FLogWindow::ReallyClose()
{
    closing_ = true;
    if (instance_ == this)
        instance_ = nullptr;
    close();
    // A hidden window gets no close event: delete it all the same.
    deleteLater();
}

} // namespace FUI
