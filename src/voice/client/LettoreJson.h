#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace Cantor::Client {

// Reads members of the server's JSON replies. Each getter gives nothing when the element is not an
// object, the member is missing or it has another kind.
class LettoreJson {
public:
    LettoreJson() = delete;

    static std::optional<QString> Stringa(const nlohmann::json& elemento, const char* nome);
    static std::optional<double> Numero(const nlohmann::json& elemento, const char* nome);
    static std::optional<bool> Booleano(const nlohmann::json& elemento, const char* nome);

    // The parsed text, or nothing with the reason in motivo.
    static std::optional<nlohmann::json> Analizza(const QByteArray& testo, QString* motivo = nullptr);
};

} // namespace Cantor::Client
