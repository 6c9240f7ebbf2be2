/*
 * Paints the client area: the picture tiled over the whole widget, or the palette's window colour
 * where no picture was given.
 */
#include "ui/qt/BackgroundArea.h"

#include <QPaintEvent>
#include <QPainter>

BackgroundArea::BackgroundArea(const QPixmap& picture, QWidget* parent) : QWidget(parent), m_picture(picture)
{
    // Opaque painting only with a picture, because the tiles then cover every pixel and Qt need
    // not erase beneath them.
    setAttribute(Qt::WA_OpaquePaintEvent, !m_picture.isNull());
}

void BackgroundArea::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (m_picture.isNull())
        painter.fillRect(event->rect(), palette().window());
    else
        painter.drawTiledPixmap(rect(), m_picture);
}
