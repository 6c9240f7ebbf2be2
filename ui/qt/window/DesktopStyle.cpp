#include "ui/qt/window/DesktopStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

int DesktopStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const
{
    if (hint == QStyle::SH_MenuBar_AltKeyNavigation)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QIcon DesktopStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                 const QWidget* widget) const
{
    // Every menu bar makes a button for the menus that do not fit; the player's two always fit. Its picture
    // is drawn here instead of read from a file: reading it would load every image format plugin Qt has
    // (JPEG and GIF with their libraries), to find out that it is a PNG.
    if (standardIcon != SP_ToolBarHorizontalExtensionButton && standardIcon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    QPixmap chevrons(8, 8);
    chevrons.fill(Qt::transparent);
    QPainter painter(&chevrons);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    for (int x : {0, 4})
        painter.drawPolyline(QPolygon({QPoint(x, 1), QPoint(x + 3, 4), QPoint(x, 7)}));
    painter.end();
    if (standardIcon == SP_ToolBarVerticalExtensionButton)
        chevrons = chevrons.transformed(QTransform().rotate(90));
    return QIcon(chevrons);
}

void DesktopStyle::switchOn()
{
    if (!qobject_cast<DesktopStyle*>(QApplication::style()))
        QApplication::setStyle(new DesktopStyle);
}
