#pragma once

#include <QLabel>

// The author credit (标签1): a label shorter than its two lines, which draws only the lines that fit whole.
// QLabel draws every line and lets the widget's edge cut them; at a fractional scale the edge falls on a
// device pixel the next line's glyphs reach, and their tops show as a row of dashes under the first line.
class CreditLabel : public QLabel
{
    Q_OBJECT
public:
    CreditLabel(const QString& text, QWidget* parent);

    // The lines of the text that fit whole into the label's height, in the label's font.
    QString wholeLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;
};
