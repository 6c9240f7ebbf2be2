#pragma once

#include "platform/Slider.h"

#include <QSlider>

// The position slider on a QSlider: only the user's page-step click, arrow key, wheel or drag (once, on
// release) raises positionChangedByUser; the program's writes raise nothing, and a position written while
// the user holds the thumb leaves the thumb in the user's hand.
class QtSlider : public QSlider, public Slider
{
    Q_OBJECT
public:
    explicit QtSlider(QWidget* parent = nullptr);

    int position() const override { return value(); }
    void setPosition(int position) override;
    int maximumPosition() const override { return maximum(); }
    void setMaximumPosition(int maximum) override;
    void enable() override { setEnabled(true); }
    void disable() override { setEnabled(false); }

private:
    void onActionTriggered(int action);
    void onValueChanged();

    bool m_userAction = false;
};
