#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTimer;

namespace Nivara {

class Sessione;
class SessioneTerminale;

// "Invia file…" / "Ricevi file…": the file (or folder), the protocol and, for a raw send, the pauses; on
// OK the transfer starts on the session, and a refusal is shown.
class DialogoFile : public QDialog {
    Q_OBJECT
public:
    DialogoFile(SessioneTerminale& sessione, bool invia, QWidget* parent = nullptr);
    // Opens it modal over the session's window, without blocking.
    static void Apri(SessioneTerminale& sessione, bool invia);

    // The choice made, started on the session; the error text when it did not start.
    std::optional<QString> Avvia();

private:
    SessioneTerminale& sessione_;
    const bool invia_;
    QLineEdit* percorso_ = nullptr;
    QComboBox* protocollo_ = nullptr;
    QSpinBox* pausaCarattere_ = nullptr;
    QSpinBox* pausaRiga_ = nullptr;
    QLabel* errore_ = nullptr;
};

// The progress of the session's running transfer: name, bytes, rate, time left, and "Annulla". Closes by
// itself when the transfer ends.
class DialogoAvanzamento : public QDialog {
    Q_OBJECT
public:
    DialogoAvanzamento(Sessione& sessione, QWidget* parent = nullptr);

private:
    void Aggiorna();

    Sessione& sessione_;
    QLabel* nome_ = nullptr;
    QLabel* byte_ = nullptr;
    QLabel* velocita_ = nullptr;
    QLabel* rimasto_ = nullptr;
    QTimer* timer_ = nullptr;
};

} // namespace Nivara
