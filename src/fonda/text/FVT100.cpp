#include "fonda/text/FVT100.h"

#include <QStringList>

#include <algorithm>

namespace FONDA::RENDER {

namespace {

constexpr QChar Esc = QChar(0x1b);

constexpr unsigned BasicPalette[16] = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                       0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

bool IsFinal(QChar c)
{
    return c.unicode() >= 0x40 && c.unicode() <= 0x7E;
}

// A decimal integer with optional blanks around it and a sign; anything else reads 0.
int ReadInteger(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

int CubeLevel(int k)
{
    return k == 0 ? 0 : 55 + 40 * k;
}

} // namespace

QString FVT100::V100_attribute(int n)
{
    return QString(Esc) + u'[' + QString::number(n) + u'm';
}

QString FVT100::Strip(const QString& text)
{
    if (text.isNull() || !text.contains(Esc))
        return text;
    QString result;
    result.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i] == Esc && i + 1 < size && text[i + 1] == u'[') {
            i += 2;
            while (i < size && !IsFinal(text[i]))
                ++i;
            continue; // the loop's ++i steps over the final character
        }
        result += text[i];
    }
    return result;
}

int FVT100::Componente(const QString& text)
{
    const int value = ReadInteger(text);
    if (value > 254)
        return 255;
    if (value <= 0)
        return 0;
    return value;
}

void FVT100::ColoreIndice(int index, int& r, int& g, int& b)
{
    index = std::clamp(index, 0, 255);
    if (index < 16) {
        r = static_cast<int>(BasicPalette[index] >> 16 & 0xFF);
        g = static_cast<int>(BasicPalette[index] >> 8 & 0xFF);
        b = static_cast<int>(BasicPalette[index] & 0xFF);
    } else if (index < 232) {
        const int i = index - 16;
        r = CubeLevel(i / 36);
        g = CubeLevel(i / 6 % 6);
        b = CubeLevel(i % 6);
    } else {
        r = g = b = 8 + 10 * (index - 232);
    }
}

bool FVT100::PrimoColore(const QString& text, int& index, int& r, int& g, int& b)
{
    index = -1;
    r = g = b = 0;
    if (text.isNull() || !text.contains(Esc))
        return false;
    bool found = false;
    bool bold = false;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        if (!(text[i] == Esc && i + 1 < size && text[i + 1] == u'[')) {
            if (found)
                break;
            ++i;
            continue;
        }
        qsizetype end = i + 2;
        while (end < size && !IsFinal(text[end]))
            ++end;
        if (end >= size)
            break;
        if (text[end] != u'm') {
            i = end + 1;
            continue;
        }
        const QStringList pieces = text.mid(i + 2, end - i - 2).split(u';');
        const qsizetype count = pieces.size();
        for (qsizetype p = 0; p < count; ++p) {
            const int value = ReadInteger(pieces[p]);
            if (value == 1) {
                bold = true;
            } else if ((value >= 30 && value <= 37) || (value >= 90 && value <= 97)) {
                if (!found) {
                    index = value <= 37 ? value - 30 : value - 82;
                    found = true;
                }
            } else if (value == 38 && p + 1 < count && ReadInteger(pieces[p + 1]) == 2 && p + 4 < count) {
                if (!found) {
                    index = -1;
                    r = Componente(pieces[p + 2]);
                    g = Componente(pieces[p + 3]);
                    b = Componente(pieces[p + 4]);
                    return true;
                }
                p += 4;
            } else if (value == 38 && p + 1 < count && ReadInteger(pieces[p + 1]) == 5 && p + 2 < count) {
                if (!found) {
                    index = std::clamp(ReadInteger(pieces[p + 2]), 0, 255);
                    found = true;
                }
                p += 2;
            }
        }
        i = end + 1;
    }
    if (!found)
        return false;
    if (index < 8 && bold)
        index += 8;
    ColoreIndice(index, r, g, b);
    return true;
}

} // namespace FONDA::RENDER
