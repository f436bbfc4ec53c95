#pragma once

#include "connections/record/Connessione.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class QFileSystemWatcher;
class QTimer;

namespace Nivara {

// Brings a lost connection back by itself: a serial port as soon as its device, or its adapter's stable name
// under /dev/serial/by-id, is there again (the folders are watched, and looked at once a second besides); a
// network host by trying again after growing waits. It only decides when: the session makes each attempt and
// tells how it ended.
class Riconnessione : public QObject {
    Q_OBJECT

public:
    // prova starts one attempt with the record given; nota writes a note in the terminal; stato sets the
    // status line.
    Riconnessione(std::function<void(const Connessione&)> prova, std::function<void(const QString&)> nota,
                  std::function<void(const QString&)> stato, QObject* parent = nullptr);
    ~Riconnessione() override;

    // The wait in seconds before the network attempt of that number (from 1): 1, 2, 4, 8, 16, then 30.
    static int Attesa(int tentativo);
    // The name in cartella (a link) that leads to the same device as porta, or empty.
    static QString NomeStabile(const QString& porta, const QString& cartella);

    // A connection of record is open: for a serial port, the adapter's stable name is taken now, while the
    // device is there to be matched.
    void Connessa(const Connessione& record);
    // record was lost: the waiting starts.
    void Inizia(const Connessione& record);
    // No more attempts; nothing is written.
    void Ferma();
    // Waiting, or an attempt of its own in progress.
    bool Attiva() const { return fase_ != Fase::Spenta; }
    // The attempt it asked for ended.
    void Esito(bool riuscito);
    // What it is doing, for the assistant: "riconnessione fra 4 s (tentativo 3)"; empty when not active.
    QString Testo() const;

    // For tests: the length of a second in milliseconds (the waits and the serial check scale with it), and
    // the folder of the adapters' stable names.
    void ImpostaSecondo(int millisecondi) { secondo_ = millisecondi > 0 ? millisecondi : 1000; }
    void ImpostaCartellaById(const QString& cartella) { cartellaById_ = cartella; }

private:
    enum class Fase { Spenta, Attesa, Prova };

    bool Seriale() const;
    void Programma();
    void Scaduto();
    // The serial device's path when it is there: the record's own, else the stable name's.
    QString Presente() const;
    void Controlla();
    void Guarda();

    std::function<void(const Connessione&)> prova_;
    std::function<void(const QString&)> nota_;
    std::function<void(const QString&)> stato_;
    Fase fase_ = Fase::Spenta;
    Connessione record_;
    QString stabile_; // the serial adapter's name under cartellaById_, taken at connect
    QString porta_;   // the record's own port, kept across attempts through the stable name
    QString nomeRecord_; // the record porta_ and stabile_ were taken for
    QString cartellaById_ = QStringLiteral("/dev/serial/by-id");
    int secondo_ = 1000;
    int numero_ = 0;  // attempts made since the loss
    int falliti_ = 0; // serial: attempts in a row that found the device but could not open it
    qint64 prossima_ = 0; // serial: no attempt before this time on orologio_
    QTimer* timer_ = nullptr;
    QFileSystemWatcher* guardia_ = nullptr;
    QElapsedTimer orologio_;
    qint64 scadenza_ = 0; // network: when the next attempt starts, on orologio_
};

} // namespace Nivara
