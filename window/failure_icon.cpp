#include "window/failure_icon.h"

#include <QPainter>
#include <QPixmap>

namespace {

// A red disc with a white "!" in the lower right corner, on whole pixels so
// that it stays sharp at 16 px.
QPixmap Marked(const QIcon& base, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    base.paint(&painter, QRect(0, 0, size, size));

    const int disc = (size * 5 + 4) / 9; // 9 px at 16, 18 px at 32
    const QRect circle(size - disc, size - disc, disc, disc);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::white, size >= 24 ? 2 : 1));
    painter.setBrush(QColor(0xd0, 0x1c, 0x1c));
    painter.drawEllipse(circle.adjusted(0, 0, -1, -1));

    painter.setRenderHint(QPainter::Antialiasing, false);
    const int stroke = std::max(1, disc / 7);
    const int x = circle.left() + (disc - stroke) / 2;
    const int top = circle.top() + disc / 5;
    const int dotTop = circle.bottom() - disc / 5 - stroke + 1;
    painter.fillRect(QRect(x, top, stroke, dotTop - top - stroke), Qt::white);
    painter.fillRect(QRect(x, dotTop, stroke, stroke), Qt::white);
    return pixmap;
}

} // namespace

QIcon FailureIcon(const QIcon& base)
{
    QIcon icon;
    for (const int size : kTrayIconSizes)
        icon.addPixmap(Marked(base, size));
    return icon;
}
