#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace Nivara {

// The command line under a terminal, for devices that take whole lines: the line is edited here and goes out
// whole on Enter; Up and Down walk the lines sent before on the same connection (the last Storia of them,
// kept in a file of that connection in the settings folder). A second field sends bytes written in hex.
class RigaComando : public QWidget {
    Q_OBJECT

public:
    static constexpr int Storia = 500;
    // The longest line the field takes, in characters.
    static constexpr int LunghezzaRiga = 4096;

    // manda sends a line (without its Enter) and answers the error text, or none; mandaByte the same for raw
    // bytes. cartella is the settings folder.
    RigaComando(const QString& cartella, std::function<std::optional<QString>(const QString&)> manda,
                std::function<std::optional<QString>(const QByteArray&)> mandaByte, QWidget* parent = nullptr);

    // The connection whose lines are walked and kept (empty: none kept); its history is read when it changes.
    void ImpostaConnessione(const QString& nome);
    const QStringList& Righe() const { return righe_; }
    QLineEdit* Testo() const { return testo_; }
    QLineEdit* Esadecimale() const { return esadecimale_; }
    // The last refusal or failure, empty after a send that went out.
    QString Messaggio() const;

    // The history file of a connection in cartella: a name of safe characters only, whatever the connection
    // is called, and one file per name (names differing only in letter case are one connection).
    static QString FileStoria(const QString& cartella, const QString& nome);
    // The lines kept, oldest first; none when the file is missing or unreadable.
    static QStringList LeggiStoria(const QString& file);
    // The last Storia lines, written in one step with mode 0600; the error text, or none.
    static std::optional<QString> ScriviStoria(const QString& file, const QStringList& righe);

signals:
    // Ctrl+Shift+F in either field.
    void CercaChiesta();

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override;

private:
    void MandaTesto();
    void MandaEsadecimale();
    void Cammina(int passo);
    void Dici(const QString& testo);

    QString cartella_;
    std::function<std::optional<QString>(const QString&)> manda_;
    std::function<std::optional<QString>(const QByteArray&)> mandaByte_;
    QString connessione_;
    QStringList righe_;
    bool letta_ = false; // the history of connessione_ has been read
    int posizione_ = 0; // into righe_; righe_.size() is the line being written
    QString bozza_;     // what was being written before walking back
    QLineEdit* testo_ = nullptr;
    QLineEdit* esadecimale_ = nullptr;
    QLabel* messaggio_ = nullptr;
};

} // namespace Nivara
