#pragma once

#include <QMetaObject>
#include <QWidget>

class QLabel;

namespace Nivara {

class SessioneTerminale;

// A terminal session in a window of its own. It only shows the session: the main window keeps owning
// it, and takes it back with Rilascia. Closing the window by hand reports Chiusa, so that the main
// window can end the session.
class FinestraTerminale : public QWidget {
    Q_OBJECT

public:
    static constexpr int LarghezzaMinima = 600;
    static constexpr int AltezzaMinima = 400;

    // The caller shows the window. principale gives the size (80 % of it) and the icon.
    FinestraTerminale(SessioneTerminale* sessione, QWidget* principale);
    ~FinestraTerminale() override;

    SessioneTerminale* Sessione() const { return sessione_; }
    // The window title and the title text in the title area, from the session's number and name.
    void Titolo();
    // Lets go of the session (and its command bar) and closes the window without reporting Chiusa.
    SessioneTerminale* Rilascia();
    // Closes without the question about a live connection (the main window asked already, or is ending).
    void ChiudiSenzaChiedere();
    bool Rilasciata() const { return rilasciata_; }
    // The window is inside its own close (a second close does nothing).
    bool Chiudendo() const { return chiudendo_; }

    QLabel* TestoTitolo() const { return titolo_; }
    QWidget* Intestazione() const { return intestazione_; }

signals:
    // The user closed the window: the session is to be ended.
    void Chiusa(Nivara::SessioneTerminale* sessione);
    // The window became the active one.
    void Attivata(Nivara::SessioneTerminale* sessione);

protected:
    void showEvent(QShowEvent* evento) override;
    void closeEvent(QCloseEvent* evento) override;
    void changeEvent(QEvent* evento) override;

private:
    void Comandi();
    void Lascia();

    SessioneTerminale* sessione_;
    QWidget* intestazione_ = nullptr;
    QWidget* contenuto_ = nullptr;
    QLabel* titolo_ = nullptr;
    QMetaObject::Connection cambiata_;
    bool rilasciata_ = false;
    bool chiudendo_ = false;
    bool confermata_ = false; // closing needs no question any more
    bool chiedendo_ = false;  // the question is open
    bool aperta_ = false;
};

} // namespace Nivara
