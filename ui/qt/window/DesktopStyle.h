#pragma once

#include <QProxyStyle>

// The desktop's own style, with the menu bar reachable from the keyboard: Alt alone highlights its
// first menu and the arrow keys walk it, as on every desktop the player's users come from.
class DesktopStyle : public QProxyStyle
{
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

    // Puts the desktop's style, so extended, in charge of every control of the application.
    static void switchOn();
};
