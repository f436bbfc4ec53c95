#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace Cantor::Client {

// A request body ready to send.
struct CorpoJson {
    QByteArray Dati;
    QByteArray Tipo; // the Content-Type header value
};

// Writes one JSON object in memory, members in the order they are added.
class ScrittoreJson {
public:
    ScrittoreJson& Testo(const char* nome, const QString& valore);
    ScrittoreJson& Numero(const char* nome, double valore);
    ScrittoreJson& Booleano(const char* nome, bool valore);
    ScrittoreJson& Testi(const char* nome, const QStringList& valori);

    // UTF-8 text with the content type "application/json" and charset "utf-8".
    CorpoJson Contenuto() const;

private:
    nlohmann::ordered_json oggetto_ = nlohmann::ordered_json::object();
};

} // namespace Cantor::Client
