#include "fonda/text/Ansi.h"

namespace FONDA::RENDER {

const QRegularExpression& Ansi()
{
    static const QRegularExpression expression(QString::fromLatin1(AnsiPattern));
    return expression;
}

namespace {

// The length of the sequence at t[i] (an ESC), or 0 when none starts there.
qsizetype Sequenza(const char* t, qsizetype n, qsizetype i)
{
    if (i + 1 >= n)
        return 0;
    const auto u = [t](qsizetype k) { return static_cast<unsigned char>(t[k]); };
    const unsigned char dopo = u(i + 1);
    if (dopo == '[') { // CSI: parameters 0x30-0x3F, intermediates 0x20-0x2F, a final 0x40-0x7E
        qsizetype k = i + 2;
        while (k < n && u(k) >= 0x30 && u(k) <= 0x3F)
            ++k;
        while (k < n && u(k) >= 0x20 && u(k) <= 0x2F)
            ++k;
        return k < n && u(k) >= 0x40 && u(k) <= 0x7E ? k + 1 - i : 0;
    }
    if (dopo == ']') { // OSC: anything but BEL and ESC, ended by BEL or ESC "\"
        qsizetype k = i + 2;
        while (k < n && u(k) != 0x07 && u(k) != 0x1B)
            ++k;
        if (k < n && u(k) == 0x07)
            return k + 1 - i;
        if (k + 1 < n && u(k) == 0x1B && u(k + 1) == '\\')
            return k + 2 - i;
        return 0;
    }
    // ESC and one of 0x40-0x5A, 0x5C-0x5F.
    return (dopo >= 0x40 && dopo <= 0x5A) || (dopo >= 0x5C && dopo <= 0x5F) ? 2 : 0;
}

} // namespace

void TogliAnsi(QByteArray& testo)
{
    const qsizetype n = testo.size();
    qsizetype i = testo.indexOf('\x1b');
    if (i < 0)
        return;
    char* t = testo.data();
    qsizetype scritti = i;
    while (i < n) {
        if (t[i] == '\x1b') {
            if (const qsizetype lunga = Sequenza(t, n, i)) {
                i += lunga;
                continue;
            }
        }
        t[scritti++] = t[i++];
    }
    testo.truncate(scritti);
}

} // namespace FONDA::RENDER
