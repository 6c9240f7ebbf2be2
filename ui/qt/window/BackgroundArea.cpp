/*
 * Paints the client area by tiling an unscaled picture from the top-left, or with the palette's
 * window colour when there is none.
 */
#include "ui/qt/window/BackgroundArea.h"

#include <QPaintEvent>
#include <QPainter>

BackgroundArea::BackgroundArea(const QImage& picture, QWidget* parent) : QWidget(parent), m_picture(picture)
{
    // Opaque only with a picture, whose tiles cover every dirty pixel.
    setAttribute(Qt::WA_OpaquePaintEvent, !m_picture.isNull());
}

void BackgroundArea::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (m_picture.isNull()) {
        painter.fillRect(event->rect(), palette().window());
        return;
    }
    // Only what needs painting: the picture is drawn straight from where it lies, without a copy of it.
    const QRect dirty = event->rect();
    // Starts at the tile edge at or before the dirty edge: top 250 with height 100 gives y = 200.
    for (int y = dirty.top() / m_picture.height() * m_picture.height(); y <= dirty.bottom(); y += m_picture.height()) {
        for (int x = dirty.left() / m_picture.width() * m_picture.width(); x <= dirty.right();
             x += m_picture.width()) {
            const QRect tile = QRect(QPoint(x, y), m_picture.size()) & dirty;
            painter.drawImage(tile.topLeft(), m_picture, tile.translated(-x, -y));
        }
    }
}
