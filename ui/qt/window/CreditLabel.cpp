#include "ui/qt/window/CreditLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <algorithm>

CreditLabel::CreditLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

QString CreditLabel::wholeLines() const
{
    const QStringList lines = text().split(QLatin1Char('\n'));
    // The first line shows even in a label too short for it, as QLabel shows it.
    const qreal lineSpacing = QFontMetricsF(font()).lineSpacing();
    const auto fitting = qsizetype(textRect().height() / lineSpacing);
    return lines.mid(0, std::clamp<qsizetype>(fitting, 1, lines.size())).join(QLatin1Char('\n'));
}

void CreditLabel::paintEvent(QPaintEvent*)
{
    // What QLabel draws for plain text, but only the whole lines.
    QPainter painter(this);
    drawFrame(&painter);
    const int flags = int(QStyle::visualAlignment(layoutDirection(), alignment()));
    style()->drawItemText(&painter, textRect(), flags, palette(), isEnabled(), wholeLines(),
                          foregroundRole());
}

QRect CreditLabel::textRect() const
{
    return contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
}
