#include "pictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace pictures {

namespace {

QPixmap blank(QSize size)
{
    QPixmap pixmap(size.expandedTo(QSize(16, 16)));
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void drawPlug(QPainter& painter, QPointF tip, qreal unit, qreal angle)
{
    painter.save();
    painter.translate(tip);
    painter.rotate(angle);
    painter.drawRoundedRect(QRectF(-unit * 2.2, -unit, unit * 2.2, unit * 2), unit * 0.3, unit * 0.3);
    painter.drawLine(QPointF(0, -unit * 0.5), QPointF(unit * 0.9, -unit * 0.5));
    painter.drawLine(QPointF(0, unit * 0.5), QPointF(unit * 0.9, unit * 0.5));
    painter.drawLine(QPointF(-unit * 2.2, 0), QPointF(-unit * 4.5, 0));
    painter.restore();
}

} // namespace

QPixmap logo(QSize size)
{
    QPixmap pixmap = blank(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(pixmap.rect()).adjusted(1, 1, -1, -1);
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, QColor(20, 70, 140));
    gradient.setColorAt(1, QColor(10, 35, 80));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(area, 6, 6);

    painter.setPen(QPen(QColor(255, 170, 0), area.height() * 0.06));
    painter.setBrush(Qt::NoBrush);
    const qreal radius = area.height() * 0.3;
    const QPointF centre(area.left() + radius + 6, area.center().y());
    painter.drawEllipse(centre, radius, radius * 0.55);
    painter.drawEllipse(centre, radius * 0.55, radius);

    const QString name = QStringLiteral("ORBALINK\nV2 USB");
    const QRectF textArea(centre.x() + radius + 4, area.top(), area.right() - centre.x() - radius - 6, area.height());
    QFont font = painter.font();
    font.setBold(true);
    // The largest size whose text fits beside the emblem.
    for (int pixels = qMax(6, int(area.height() * 0.3)); pixels > 6; --pixels) {
        font.setPixelSize(pixels);
        const QRectF needed = QFontMetricsF(font).boundingRect(textArea, Qt::AlignVCenter | Qt::AlignLeft, name);
        if (needed.width() <= textArea.width() && needed.height() <= textArea.height())
            break;
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, name);
    return pixmap;
}

QPixmap padlock(QSize size)
{
    QPixmap pixmap = blank(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = pixmap.width();
    const qreal h = pixmap.height();
    const QRectF body(w * 0.18, h * 0.45, w * 0.64, h * 0.5);
    painter.setPen(QPen(QColor(90, 90, 90), w * 0.1, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(w * 0.3, h * 0.08, w * 0.4, h * 0.62), 0, 180 * 16);
    painter.drawLine(QPointF(w * 0.3, h * 0.39), QPointF(w * 0.3, h * 0.47));
    painter.drawLine(QPointF(w * 0.7, h * 0.39), QPointF(w * 0.7, h * 0.47));
    painter.setPen(QPen(QColor(120, 0, 0), 1.5));
    painter.setBrush(QColor(210, 30, 30));
    painter.drawRoundedRect(body, w * 0.06, w * 0.06);
    painter.setBrush(QColor(60, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(w * 0.5, h * 0.64), w * 0.06, w * 0.06);
    painter.drawRect(QRectF(w * 0.48, h * 0.66, w * 0.04, h * 0.14));
    return pixmap;
}

QPixmap connectionError(QSize size)
{
    QPixmap pixmap = blank(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = qMin(pixmap.width(), pixmap.height()) / 12.0;
    const QPointF centre(pixmap.width() / 2.0, pixmap.height() / 2.0);
    painter.setPen(QPen(QColor(70, 70, 70), unit * 0.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(200, 200, 200));
    drawPlug(painter, centre - QPointF(unit * 1.2, 0), unit, 0);
    drawPlug(painter, centre + QPointF(unit * 1.2, 0), unit, 180);
    painter.setPen(QPen(QColor(200, 0, 0), unit * 0.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, unit * 5.2, unit * 5.2);
    painter.drawLine(centre + QPointF(-unit * 3.7, -unit * 3.7), centre + QPointF(unit * 3.7, unit * 3.7));
    return pixmap;
}

QImage emblem(int size)
{
    // In units of a 64 x 64 square, as the scalable icon is drawn.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);
    QLinearGradient gradient(QPointF(4, 4), QPointF(60, 60));
    gradient.setColorAt(0, QColor(20, 70, 140));
    gradient.setColorAt(1, QColor(10, 35, 80));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 10, 10);
    painter.setPen(QPen(QColor(255, 170, 0), 4.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(32, 32), 20, 11);
    painter.drawEllipse(QPointF(32, 32), 11, 20);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(32, 32), 5, 5);
    return image;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(emblem(size)));
    return icon;
}

} // namespace pictures
