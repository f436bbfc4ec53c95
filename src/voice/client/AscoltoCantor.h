#pragma once

#include <QString>

#include <cstdint>

namespace Cantor::Client {

// The reply of /v1/voce/ascolta/fine: what the server heard in one dictation.
struct AscoltoCantor {
    QString Id;
    QString Testo;
    QString Lingua;
    QString Modello;
    QString Modo;
    double Secondi = 0;
    double Ms = 0;
    std::int64_t Persi = 0;
    bool Tagliato = false;
};

} // namespace Cantor::Client
