#include "fonda/settings/FSettingsFormatError.h"

namespace FONDA {

QString FSettingsFormatError::Quote(const QString& text)
{
    QString quoted;
    int taken = 0;
    auto it = text.cbegin();
    for (; it != text.cend() && taken < MaxQuoted; ++taken) {
        char32_t code = it->unicode();
        ++it;
        if (QChar::isHighSurrogate(code) && it != text.cend() && it->isLowSurrogate()) {
            code = QChar::surrogateToUcs4(static_cast<char16_t>(code), it->unicode());
            ++it;
        }
        if (code == u'\\')
            quoted += QStringLiteral("\\\\");
        else if (code < 0x20 || code == 0x7F)
            quoted += QStringLiteral("\\x") + QString::number(code, 16).rightJustified(2, u'0');
        else if (!QChar::isPrint(code) || code == 0xFFFD)
            quoted += QStringLiteral("\\u{") + QString::number(code, 16) + u'}';
        else
            quoted += QString::fromUcs4(&code, 1);
    }
    if (it != text.cend())
        quoted += QStringLiteral("\u2026 (") + QString::number(text.size()) + QStringLiteral(" characters)");
    return quoted;
}

} // namespace FONDA
