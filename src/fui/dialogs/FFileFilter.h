#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace FUI {

// A file type of a picker: "Text|*.txt;*.log" (name, "|", patterns separated by ";"); without "|" the whole
// text is both the name and the pattern list. Patterns are trimmed and empty ones dropped.
struct FFileFilter {
    QString Name;
    QStringList Patterns;

    static FFileFilter Parse(const QString& text);
    static QList<FFileFilter> Parse(const QStringList& texts);

    // The picker's form: "Name (*.txt *.log)".
    QString NameFilter() const;

    // Among the patterns of the first filter, the first with a "." and no "*" after its last "."; the text
    // after that "." ("*.txt" → "txt"). None when no pattern qualifies.
    static std::optional<QString> FirstExtension(const QStringList& filters);
};

} // namespace FUI
