#pragma once

#include "fonda/settings/FSettings.h"

#include <nlohmann/json.hpp>

namespace FONDA {

// The JSON form of the store: the key "a.b.c" is the member "c" of the object
// "b" inside the object "a" of the root (names compared with letter case).
// Files may hold comments and trailing commas; lists are arrays of strings.
class FJsonSettings final : public FSettings {
public:
    explicit FJsonSettings(QString path);
    ~FJsonSettings() override;

protected:
    std::optional<QString> Read(const QString& key) const override;
    void Write(const QString& key, const QVariant& value) override;
    std::optional<QStringList> ReadList(const QString& key) const override;
    void WriteList(const QString& key, const QStringList& list) override;
    bool Delete(const QString& key) override;
    QStringList AllKeys() const override;
    void Clear() override;
    void Parse(const QString& text) override;
    QString Text() const override;

private:
    using Json = nlohmann::ordered_json;

    // The member a key names, or nullptr when the way to it is missing.
    const Json* Member(const QString& key) const;
    // The member a key names, made with its objects on the way; throws std::invalid_argument for an empty key.
    Json& Place(const QString& key);

    Json root_ = Json::object();
};

} // namespace FONDA
