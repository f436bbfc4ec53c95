#include "fonda/text/FVT100.h"

#include "fonda/text/FTavolozza.h"

#include <QStringList>

#include <algorithm>

namespace FONDA::RENDER {

namespace {

constexpr QChar Esc = QChar(0x1b);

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
    const std::uint32_t colore = FTavolozza::Colore(index);
    r = static_cast<int>(colore >> 16 & 0xFF);
    g = static_cast<int>(colore >> 8 & 0xFF);
    b = static_cast<int>(colore & 0xFF);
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
