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

// A saved connection: how to reach one device or host, plus three options for the
// session. Stored under "connessione." + Nome + "." + field, one group per record.
struct Connessione {
    QString Nome;
    QString Tipo = QStringLiteral("Seriale");
    QString Porta;
    int Baud = 115200;
    QString Formato = QStringLiteral("8N1");
    QString Host;
    int Numero = 4001;
    QString OpzioniSsh;
    QString ChiaveSsh;
    bool Eco = false;
    bool Lf = true;
    QString Invio = QStringLiteral("CR");

    // Serial: type, port, speed, format; network: type host:number.
    QString Riassunto() const;

    // Stores the record and saves the file at once. Throws std::invalid_argument
    // with an Italian message, before anything is written, for a name NomeNonValido
    // refuses or a text field holding control characters.
    void Salva(FONDA::FSettings& settings) const;
    // The transport for this record; throws std::runtime_error with an Italian
    // message when the record cannot be used.
    std::unique_ptr<ITrasporto> Crea() const;

    // Why a name cannot be used, or none when it can.
    static std::optional<QString> NomeNonValido(const QString& nome);
    static QStringList Nomi(FONDA::FSettings& settings);
    static QList<Connessione> Tutte(FONDA::FSettings& settings);
    static std::optional<Connessione> Leggi(FONDA::FSettings& settings, const QString& nome);
    // Removes the record's own group of keys only, then saves the file at once.
    static void Togli(FONDA::FSettings& settings, const QString& nome);
    // The serial ports present, shortest name first, then by name.
    static QStringList Porte(const QString& tipo);

    static QStringList Velocita();
    static QStringList Invii();
};

} // namespace Nivara
