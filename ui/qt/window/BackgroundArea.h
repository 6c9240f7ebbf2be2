#pragma once

#include <QImage>
#include <QWidget>

// The client area under the menu bar: the background picture, unscaled, tiled from the top-left corner.
class BackgroundArea : public QWidget
{
public:
    BackgroundArea(const QImage& picture, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};
