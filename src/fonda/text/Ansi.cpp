#include "fonda/text/Ansi.h"

namespace FONDA::RENDER {

const QRegularExpression& Ansi()
{
    static const QRegularExpression expression(QString::fromLatin1(AnsiPattern));
    return expression;
}

} // namespace FONDA::RENDER
