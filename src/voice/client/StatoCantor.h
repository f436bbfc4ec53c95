#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace Cantor::Client {

// The reply of /v1/stato. Missing members, or members of another kind, read as empty values.
struct StatoCantor {
    QString Versione;
    QString VoceDiSerie;
    QString AscoltoDiSerie;
    QString Lingua;
    QStringList Caricati;                 // only the string elements of "caricati"
    std::optional<QString> Parla;         // "dispositivo"."parla"
    std::optional<QString> Ascolta;       // "dispositivo"."ascolta"
    std::optional<QString> AscoltaModo;   // "dispositivo"."ascolta_modo"
    QString Json;                         // the raw reply
    std::int32_t InCoda = 0;
    bool Gpu = false;
};

} // namespace Cantor::Client
