#pragma once

#include "fonda/updates/FAnnullamento.h"
#include "fui/dialogs/FAsync.h"
#include "updates/flow/Aggiornamenti.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace FONDA {
class FSettings;
}

namespace Nivara {

// The main window's part of the update flow: the check from the menu and at start-up, its dialogs (all titled
// "Aggiornamenti"), the window's title while a package downloads, and the start of the installer, after which
// the window closes. At most one check runs at a time; a request while one runs is ignored. The window owns
// this object; everything here runs on the UI thread, the check and the download on the update pool.
class AggiornamentiFinestra : public QObject {
    Q_OBJECT
public:
    static constexpr int AttesaAvvio = 3000; // ms after the window opened

    AggiornamentiFinestra(QWidget* finestra, FONDA::FSettings& settings,
                          Aggiornamenti aggiornamenti = Aggiornamenti(), QObject* parent = nullptr);
    // Stops a check or download still running; nothing of it reaches the window any more.
    ~AggiornamentiFinestra() override;

    // manuale: asked from the menu, so every outcome is shown; otherwise only news are. Not manual and
    // "aggiornamenti.modo" "automatico": the package is downloaded before asking.
    void CercaAggiornamenti(bool manuale);
    // Downloads the package when needed (with the window's title telling so), then starts the installer and
    // closes the window; a failure is shown as a warning. Completes when the flow is over.
    FUI::FAsync<void> Installa(const ControlloAggiornamenti& risultato);

    // Unless "aggiornamenti.modo" is "mano" or the build has no update site: CercaAggiornamenti(false) after
    // attesa ms. True when planned.
    bool PianificaAllAvvio(int attesa = AttesaAvvio);

    // A check of this window is running (its dialogs and the install included).
    bool InCorso() const { return inCorso_; }
    const Aggiornamenti& Flusso() const { return aggiornamenti_; }

    // What the flow does to the outside, replaceable: the desktop's opener for the download page, and closing
    // the main window once the installer runs.
    std::function<bool(const QUrl&)> ApriIndirizzo;
    std::function<void()> ChiudiFinestra;

signals:
    // A check has ended (after its dialog and any install); InCorso is false again.
    void Concluso();

private:
    FUI::FAsync<void> Mostra(const ControlloAggiornamenti& risultato, bool manuale);
    FUI::FAsync<void> Avvisa(const QString& testo);
    void Fine();

    QPointer<QWidget> finestra_;
    FONDA::FSettings& settings_;
    Aggiornamenti aggiornamenti_;
    FONDA::FAnnullamento annullamento_;
    bool inCorso_ = false;
};

} // namespace Nivara
