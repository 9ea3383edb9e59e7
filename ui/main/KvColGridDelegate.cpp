// The grid's cell painting: banding, flicker colours, pictures, then the grid's own drawing.
#include <QApplication>
#include <QPainter>

#include "ui/main/KvColGrid.h"

namespace corvane {

TKvColGridDelegate::TKvColGridDelegate(TKvColGrid& grid)
    : QStyledItemDelegate(&grid), grid_(grid) {}

void TKvColGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // The cell's own text, alignment and look straight from the grid (the model's roles hold
    // nothing more).
    const int row = index.row();
    const int col = index.column();
    QColor background = grid_.GridColor();
    QColor foreground = option.palette.color(QPalette::Text);
    QFont font = option.font;
    grid_.CellLook(row, col, background, foreground, font);
    QBrush fill = background;
    // A selected row shows the selection colour where the cell has its plain or banded
    // background; cells with a colour of their own keep it.
    if (option.state & QStyle::State_Selected) {
        const QColor selection = grid_.SelectionColor();
        if (selection.isValid() &&
            (background == grid_.GridColor() || background == grid_.BandPrimary() ||
             background == grid_.BandSecondary()))
            fill = selection;
    }
    painter->fillRect(option.rect, fill);

    const QString text = grid_.GetDataCell(col, row);
    QRect rect = option.rect;
    const QPixmap picture = grid_.GetDataPicture(col, row);
    if (!picture.isNull()) {
        const QSize size = picture.deviceIndependentSize().toSize();
        if (text.isEmpty()) {
            const QPoint topLeft(rect.left() + (rect.width() - size.width()) / 2,
                                 rect.top() + (rect.height() - size.height()) / 2);
            painter->drawPixmap(topLeft, picture);
        } else {
            const QPoint topLeft(rect.left() + 2, rect.top() + (rect.height() - size.height()) / 2);
            painter->drawPixmap(topLeft, picture);
            rect.setLeft(rect.left() + size.width() + 4);
        }
    }
    if (!text.isEmpty()) {
        painter->save();
        painter->setFont(font);
        painter->setPen(foreground);
        const QRect textRect = rect.adjusted(3, 0, -3, 0);
        // A number known to fit is not measured again; anything else that does not fit is cut
        // with an ellipsis.
        const int known = grid_.KnownTextWidth(col, row, font);
        const bool fits = known >= 0 && known <= textRect.width();
        const QFontMetrics metrics(font);
        const QString shown = fits || metrics.horizontalAdvance(text) <= textRect.width()
                                  ? text
                                  : metrics.elidedText(text, Qt::ElideRight, textRect.width());
        painter->drawText(textRect, static_cast<int>(grid_.CellAlignment(col)) | Qt::TextSingleLine,
                          shown);
        painter->restore();
    }
    grid_.DrawCell(*painter, option.rect, row, col);
}

}  // namespace corvane
