#pragma once

#include <QPixmap>
#include <QWidget>

// The client area under the menu bar: the background picture, unscaled, tiled from the top-left corner.
class BackgroundArea : public QWidget
{
public:
    BackgroundArea(const QPixmap& picture, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
};
