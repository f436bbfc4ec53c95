#pragma once

#include "transport/contract/ITrasporto.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace FONDA {
class FSettings;
}

namespace Nivara {

// A saved connection: how to reach one device or host, plus four options for the
// session. Stored under "connessione." + Nome + "." + field, one group per record.
struct Connessione {
    QString Nome;
    QString Tipo = QStringLiteral("Seriale");
    QString Porta;
    int Baud = 115200;
    QString Formato = QStringLiteral("8N1");
    // Serial: the handshake ("nessuno", "RTS/CTS", "XON/XOFF") and what DTR and RTS become at connect
    // ("lascia" as the system opens them, "alto", "basso"). Stored only when not these defaults.
    QString Flusso = QStringLiteral("nessuno");
    QString Dtr = QStringLiteral("lascia");
    QString Rts = QStringLiteral("lascia");
    QString Host;
    int Numero = 4001;
    QString OpzioniSsh;
    QString ChiaveSsh;
    // Locale: the program (empty: the login shell), its arguments as a command line writes them, and the
    // folder it starts in (empty: the home folder).
    QString Programma;
    QString Argomenti;
    QString Cartella;
    bool Eco = false;
    bool Lf = true;
    bool Cr = false; // a received CR not followed by LF is shown as CR LF
    QString Invio = QStringLiteral("CR");
    // The session log started at connect: "no", "testo", "grezzo" or "esadecimale" ("registro"); with the
    // time of each line ("orari").
    QString Registro = QStringLiteral("no");
    bool Orari = true;
    // After a loss the session opens the connection again by itself ("riconnetti").
    bool Riconnetti = false;
    // Written by the assistant (stored as "origine=assistente"): its ssh options outside OpzioniPermesse are
    // asked of the user before the first connect. A record without the key is the user's own.
    bool DaAssistente = false;

    // The longest name a record may have: longer ones are refused, and skipped when read from the file.
    static constexpr int LunghezzaMassimaNome = 200;

    // Serial: type, port, speed, format; network: type host:number; local: type, program or "shell", folder.
    QString Riassunto() const;
    // What the user must accept before this record connects: the ssh options of an assistant-written SSH
    // record outside OpzioniPermesse, or the program (with its arguments and folder) an assistant-written
    // Locale record runs on this computer; empty for every other record.
    QStringList DaConfermare() const;

    // Stores the record and saves the file at once. Throws std::invalid_argument
    // with an Italian message, before anything is written, for a name NomeNonValido
    // refuses or a text field holding control characters.
    void Salva(FONDA::FSettings& settings) const;
    // The transport for this record, for the session of that number (0: none); throws std::runtime_error
    // with an Italian message when the record cannot be used.
    std::unique_ptr<ITrasporto> Crea(int sessione = 0) const;

    // Why a name cannot be used, or none when it can.
    static std::optional<QString> NomeNonValido(const QString& nome);
    // "il nome e' troppo lungo ..." for a name beyond LunghezzaMassimaNome, or none.
    static std::optional<QString> NomeTroppoLungo(const QString& nome);
    // The user accepted the record as it is: it is the user's own from now on (the assistant's mark goes,
    // the file is saved at once). Nothing for a record without the mark.
    static void Accetta(FONDA::FSettings& settings, const QString& nome);
    static QStringList Nomi(FONDA::FSettings& settings);
    static QList<Connessione> Tutte(FONDA::FSettings& settings);
    static std::optional<Connessione> Leggi(FONDA::FSettings& settings, const QString& nome);
    // Removes the record's own group of keys only, then saves the file at once.
    static void Togli(FONDA::FSettings& settings, const QString& nome);
    // A serial port offered for picking: the path the transport opens, and what the system tells of the
    // adapter behind it (description, maker, serial number; empty when it tells nothing).
    struct PortaOfferta {
        QString Percorso;
        QString Descrizione;
        bool operator==(const PortaOfferta&) const = default;
    };
    // The serial ports present, shortest name first, then by name; then the stable names of the adapters
    // in cartellaById (links to the devices), by name, each with the description of its device.
    static QList<PortaOfferta> PorteDescritte(const QString& tipo,
                                       const QString& cartellaById = QStringLiteral("/dev/serial/by-id"));
    // The same list for the ports the system reports as sistema: the stable names follow their devices.
    static QList<PortaOfferta> PorteDescritte(QList<PortaOfferta> sistema, const QString& cartellaById);
    // The paths of PorteDescritte.
    static QStringList Porte(const QString& tipo);

    static QStringList Velocita();
    static QStringList Invii();

private:
    void SalvaLinee(FONDA::FSettings& settings, const QString& prefisso) const;
    void LeggiLinee(FONDA::FSettings& settings, const QString& prefisso);
};

// Whether the text holds a control character (C0, DEL or C1): what no name or field value may hold.
bool HaControllo(const QString& testo);

} // namespace Nivara
