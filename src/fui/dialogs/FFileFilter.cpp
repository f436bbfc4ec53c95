/*
 * Turns filter texts into names and patterns, and these into the form QFileDialog expects.
 */
#include "fui/dialogs/FFileFilter.h"

namespace FUI {

// "Text| *.txt;;*.log" gives the name "Text" and the patterns "*.txt" and "*.log". Only the first
// "|" separates.
FFileFilter FFileFilter::Parse(const QString& text)
{
    const qsizetype bar = text.indexOf(u'|');
    FFileFilter filter;
    filter.Name = (bar < 0 ? text : text.left(bar)).trimmed();
    const QString list = bar < 0 ? text : text.mid(bar + 1);
    for (const QString& part : list.split(u';')) {
        const QString pattern = part.trimmed();
        if (!pattern.isEmpty())
            filter.Patterns << pattern;
    }
    return filter;
}

QList<FFileFilter> FFileFilter::Parse(const QStringList& texts)
{
    QList<FFileFilter> filters;
    for (const QString& text : texts)
        filters << Parse(text);
    return filters;
}

// No patterns means every file, so "All|" becomes "All (*)". An empty name is replaced by the
// patterns.
QString FFileFilter::NameFilter() const
{
    const QString patterns = Patterns.isEmpty() ? QStringLiteral("*") : Patterns.join(u' ');
    return (Name.isEmpty() ? patterns : Name) + QStringLiteral(" (") + patterns + u')';
}

std::optional<QString> FFileFilter::FirstExtension(const QStringList& filters)
{
    if (filters.isEmpty())
        return std::nullopt;
    // "*.tar.gz" yields "gz"; "*" and "*.*" are passed over, and the search goes on with the next
    // pattern.
    for (const QString& pattern : Parse(filters.first()).Patterns) {
        const qsizetype dot = pattern.lastIndexOf(u'.');
        if (dot < 0)
            continue;
        const QString extension = pattern.mid(dot + 1);
        if (!extension.contains(u'*') && !extension.isEmpty())
            return extension;
    }
    return std::nullopt;
}

} // namespace FUI
