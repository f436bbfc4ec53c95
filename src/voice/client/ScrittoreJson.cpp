/*
 * Collects named values into one JSON object and writes it out as a request body. Each adder
 * returns the writer itself, so calls can be chained, and a repeated name replaces the earlier
 * value in its old position.
 */
#include "voice/client/ScrittoreJson.h"

namespace Cantor::Client {

ScrittoreJson& ScrittoreJson::Testo(const char* nome, const QString& valore)
{
    oggetto_[nome] = valore.toStdString();
    return *this;
}

ScrittoreJson& ScrittoreJson::Numero(const char* nome, double valore)
{
    // NaN and infinity have no JSON form; dump writes them as null.
    oggetto_[nome] = valore;
    return *this;
}

ScrittoreJson& ScrittoreJson::Booleano(const char* nome, bool valore)
{
    oggetto_[nome] = valore;
    return *this;
}

ScrittoreJson& ScrittoreJson::Testi(const char* nome, const QStringList& valori)
{
    // Created as an array, so an empty list is written as [] and not as null.
    nlohmann::ordered_json elenco = nlohmann::ordered_json::array();
    for (const QString& v : valori)
        elenco.push_back(v.toStdString());
    oggetto_[nome] = std::move(elenco);
    return *this;
}

CorpoJson ScrittoreJson::Contenuto() const
{
    // QString::toStdString always gives valid UTF-8, so dump cannot fail on the text.
    const std::string testo = oggetto_.dump();
    return {QByteArray(testo.data(), static_cast<qsizetype>(testo.size())),
            QByteArrayLiteral("application/json; charset=utf-8")};
}

} // namespace Cantor::Client
