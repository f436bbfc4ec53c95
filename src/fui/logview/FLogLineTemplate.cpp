/*
 * Draws log rows straight from the model's entries instead of through data(), so an index must
 * carry the model's own row number. The paint method places time, tag and text side by side, and
 * sizeHint adds the same padding that paint takes off.
 */
#include "fui/logview/FLogLineTemplate.h"

#include "fui/logview/FLogModel.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

namespace FUI {

namespace {

// Has no alpha byte; QColor::fromRgb ignores alpha and makes it opaque.
constexpr QRgb TimeColor = 0x868e96;

} // namespace

FLogLineTemplate::FLogLineTemplate(const FLogModel& model, QObject* parent)
    : QAbstractItemDelegate(parent), model_(model)
{
}

void FLogLineTemplate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= model_.rowCount())
        return;
    const FLogEntry& entry = *model_.Entry(index.row());

    painter->save();
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.highlight());
    painter->setFont(option.font);

    const QFontMetrics metrics(option.font);
    QRect area = option.rect.adjusted(PadLeft, PadTop, -PadRight, -PadBottom);
    constexpr int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // Each call moves the left edge past what it drew, so the order of the calls is the order on
    // screen. Once no width is left, further parts are skipped.
    const auto part = [&](const QString& text, const QColor& colour) {
        if (area.width() <= 0)
            return;
        painter->setPen(colour);
        painter->drawText(area, flags, text);
        area.setLeft(area.left() + metrics.horizontalAdvance(text));
    };

    part(QLocale::c().toString(entry.Time, QStringLiteral("HH:mm:ss.zzz ")), QColor::fromRgb(TimeColor));
    part(FLogEntry::Tag(entry.Level) + QStringLiteral("  "), QColor::fromRgb(FLogEntry::LevelColor(entry.Level)));
    const std::optional<QRgb> own = entry.TextColor();
    part(entry.Text, own ? QColor::fromRgb(*own) : option.palette.color(QPalette::Text));
    painter->restore();
}

QSize FLogLineTemplate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Every row gets the same size (the list lays them out uniformly): as wide as the longest
    // line, so a long line can be scrolled to instead of being cut off.
    const QFontMetrics metrics(option.font);
    // WidestLine is used as a character count, with 'M' as the width of each: 100 characters at 10
    // pixels give 1000, plus 12 of padding. This avoids measuring every text.
    const int width = metrics.horizontalAdvance(QLatin1Char('M')) * model_.WidestLine();
    return {PadLeft + width + PadRight, PadTop + metrics.height() + PadBottom};
}

} // namespace FUI
