/*
 * Parses JSON text and reads typed members from it, answering bad input with an empty optional.
 * The getters share one lookup and then test the member's kind without converting between kinds,
 * so the text "1" is not a number.
 */
#include "voice/client/LettoreJson.h"

namespace Cantor::Client {

namespace {

// The result points into elemento and is good only while that value lives unchanged. Null covers
// both a non-object and a missing name.
const nlohmann::json* Membro(const nlohmann::json& elemento, const char* nome)
{
    if (!elemento.is_object())
        return nullptr;
    const auto it = elemento.find(nome);
    return it == elemento.end() ? nullptr : &*it;
}

} // namespace

std::optional<QString> LettoreJson::Stringa(const nlohmann::json& elemento, const char* nome)
{
    const nlohmann::json* m = Membro(elemento, nome);
    if (!m || !m->is_string())
        return std::nullopt;
    return QString::fromStdString(m->get_ref<const std::string&>());
}

std::optional<double> LettoreJson::Numero(const nlohmann::json& elemento, const char* nome)
{
    const nlohmann::json* m = Membro(elemento, nome);
    if (!m || !m->is_number())
        return std::nullopt;
    // Integers are accepted too; beyond 2^53 a double may not hold them exactly.
    return m->get<double>();
}

std::optional<bool> LettoreJson::Booleano(const nlohmann::json& elemento, const char* nome)
{
    const nlohmann::json* m = Membro(elemento, nome);
    if (!m || !m->is_boolean())
        return std::nullopt;
    return m->get<bool>();
}

std::optional<nlohmann::json> LettoreJson::Analizza(const QByteArray& testo, QString* motivo)
{
    // Blank text is caught before the parser, so the reason names an empty reply and not a byte
    // position.
    if (testo.trimmed().isEmpty()) {
        if (motivo)
            *motivo = QStringLiteral("risposta vuota");
        return std::nullopt;
    }
    try {
        return nlohmann::json::parse(testo.constBegin(), testo.constEnd());
    } catch (const nlohmann::json::parse_error& e) {
        if (motivo)
            *motivo = QStringLiteral("JSON non leggibile al byte ") + QString::number(e.byte);
    } catch (const std::exception&) {
        if (motivo)
            *motivo = QStringLiteral("JSON non leggibile");
    }
    return std::nullopt;
}

} // namespace Cantor::Client
