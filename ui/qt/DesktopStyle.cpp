/*
 * A proxy of the application's style that lets the Alt key reach the menu bar, leaving every other
 * hint to the base style.
 */
#include "ui/qt/DesktopStyle.h"

#include <QApplication>

int DesktopStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const
{
    if (hint == QStyle::SH_MenuBar_AltKeyNavigation)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void DesktopStyle::switchOn()
{
    // Installs itself once: a second call finds a DesktopStyle already set and does nothing.
    if (!qobject_cast<DesktopStyle*>(QApplication::style()))
        QApplication::setStyle(new DesktopStyle);
}
