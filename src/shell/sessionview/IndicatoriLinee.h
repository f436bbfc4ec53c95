#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace Nivara {

class Sessione;

// The serial line in a session's status bar, shown while the session is connected to a serial device:
// DTR and RTS, which a click raises or lowers; CTS, DSR, DCD and RI, read every 200 ms while shown (never
// otherwise: a device that tells no lines, such as a pseudo-terminal, is read once and then left alone);
// and the speed and format, whose menu changes them on the open device and sends a BREAK.
class IndicatoriLinee : public QWidget {
    Q_OBJECT

public:
    static constexpr int Intervallo = 200;
    static constexpr int DurataBreak = 250;

    explicit IndicatoriLinee(Sessione& sessione, QWidget* parent = nullptr);

    // Shown or hidden as the connection is serial or not, and the lines read again.
    void Aggiorna();
    // The line's indicator, by name ("DTR", "RTS", "CTS", "DSR", "DCD", "RI"): lit while the line is up.
    bool Acceso(const QString& linea) const;
    QWidget* Indicatore(const QString& linea) const;
    QToolButton* Impostazioni() const { return impostazioni_; }
    // The reading timer runs.
    bool Legge() const;

    // What the menus and the clicks do; failures go to the status line.
    void Cambia(const QString& linea);
    void InviaBreak();
    void Velocita(int baud);
    void AltraVelocita();
    void Formato(const QString& formato);
    void AltroFormato();
    void Flusso(const QString& flusso);
    // The menu of the speed, format and handshake, at the indicator.
    void MostraMenu();

protected:
    void showEvent(QShowEvent* evento) override;
    void hideEvent(QHideEvent* evento) override;

private:
    void Leggi();
    void Segna(int linee);
    void Esito(const QString& cosa, const std::optional<QString>& errore);
    void RiempiMenu();

    Sessione& sessione_;
    QToolButton* dtr_ = nullptr;
    QToolButton* rts_ = nullptr;
    QLabel* ingressi_[4] = {};
    QToolButton* impostazioni_ = nullptr;
    QMenu* menu_ = nullptr;
    QTimer* timer_ = nullptr;
    int linee_ = -1;
    bool senzaLinee_ = false; // the device told no lines: not read again on this connection
};

} // namespace Nivara
