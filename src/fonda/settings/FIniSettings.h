#pragma once

#include "fonda/settings/FSettings.h"

#include <utility>
#include <vector>

namespace FONDA {

// The INI form of the store: the key "a.b.c" is the entry "c" of the section
// "[a.b]", names compared without regard to letter case; comments, blank lines
// and headers are kept as they were read. A list "m.x" is the entries x1, x2, ...
// Keys and values that would not read back as written (line breaks and other
// control characters, names that look like headers or comments) are refused
// with std::invalid_argument.
class FIniSettings final : public FSettings {
public:
    explicit FIniSettings(QString path);
    ~FIniSettings() override;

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
    struct Line {
        QString section;
        QString key; // empty for comments, blank lines and headers
        QString value;
        QString raw; // comments, blank lines and headers as read or made
        bool header = false;
    };

    static std::pair<QString, QString> Split(const QString& key);
    static void Check(const QString& key, const QString& section, const QString& name, const QString* value);
    qsizetype Find(const QString& section, const QString& name) const;
    void Put(const QString& section, const QString& name, const QString& value);
    void Insert(Line line);

    std::vector<Line> lines_;
};

} // namespace FONDA
