// The grid's cell painting: banding, flicker colours, pictures, then the grid's own drawing.
#include <QApplication>
#include <QPainter>

#include "ui/main/KvColGrid.h"

namespace corvane {

TKvColGridDelegate::TKvColGridDelegate(TKvColGrid& grid)
    : QStyledItemDelegate(&grid), grid_(grid) {}

void TKvColGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const int row = index.row();
    const int col = index.column();
    QColor background = grid_.GridColor();
    QColor foreground = opt.palette.color(QPalette::Text);
    QFont font = opt.font;
    grid_.CellLook(row, col, background, foreground, font);
    opt.font = font;
    opt.backgroundBrush = background;
    opt.palette.setColor(QPalette::Text, foreground);
    opt.palette.setColor(QPalette::HighlightedText, foreground);
    opt.state &= ~QStyle::State_HasFocus;
    // A selected row shows the selection colour where the cell has its plain or banded
    // background; cells with a colour of their own keep it.
    if (opt.state & QStyle::State_Selected) {
        opt.state &= ~QStyle::State_Selected;
        const QColor selection = grid_.SelectionColor();
        if (selection.isValid() &&
            (background == grid_.GridColor() || background == grid_.BandPrimary() ||
             background == grid_.BandSecondary()))
            opt.backgroundBrush = selection;
    }
    painter->fillRect(opt.rect, opt.backgroundBrush);
    opt.backgroundBrush = Qt::NoBrush;

    const QPixmap picture = grid_.GetDataPicture(col, row);
    if (!picture.isNull()) {
        const QSize size = picture.deviceIndependentSize().toSize();
        if (opt.text.isEmpty()) {
            const QPoint topLeft(opt.rect.left() + (opt.rect.width() - size.width()) / 2,
                                 opt.rect.top() + (opt.rect.height() - size.height()) / 2);
            painter->drawPixmap(topLeft, picture);
        } else {
            const QPoint topLeft(opt.rect.left() + 2,
                                 opt.rect.top() + (opt.rect.height() - size.height()) / 2);
            painter->drawPixmap(topLeft, picture);
            opt.rect.setLeft(opt.rect.left() + size.width() + 4);
        }
    }
    // Text without the style's own item background.
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(foreground);
    const QRect textRect = opt.rect.adjusted(3, 0, -3, 0);
    const QString text =
        opt.fontMetrics.horizontalAdvance(opt.text) > textRect.width()
            ? QFontMetrics(opt.font).elidedText(opt.text, Qt::ElideRight, textRect.width())
            : opt.text;
    painter->drawText(textRect, static_cast<int>(opt.displayAlignment) | Qt::TextSingleLine, text);
    painter->restore();
    grid_.DrawCell(*painter, option.rect, row, col);
}

}  // namespace corvane
