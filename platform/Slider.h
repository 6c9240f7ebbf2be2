#pragma once

#include <QSlider>

// The position slider: minimum 1, page step 5, line step 1.
// Only the user raises positionChangedByUser: a page-step click, an arrow key, the wheel, or a drag
// (once, on release). Positions and maxima written by the program raise nothing, and a position written
// while the user holds the thumb does not take the thumb out of the user's hand.
class Slider : public QSlider
{
    Q_OBJECT
public:
    explicit Slider(QWidget* parent = nullptr);

    int position() const { return value(); }
    void setPosition(int position);
    int maximumPosition() const { return maximum(); }
    // A maximum below the minimum 1 is held at 1.
    void setMaximumPosition(int maximum);

signals:
    void positionChangedByUser();

private:
    void onActionTriggered(int action);
    void onValueChanged();

    bool m_userAction = false;
};
