#include "ui/qt/window/QtSlider.h"

QtSlider::QtSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(MinimumPosition, 10);
    setValue(1);
    setPageStep(5);
    setSingleStep(1);
    // While the thumb is dragged only its picture moves; the value follows once, on release.
    setTracking(false);
    connect(this, &QAbstractSlider::actionTriggered, this, &QtSlider::onActionTriggered);
    connect(this, &QAbstractSlider::valueChanged, this, &QtSlider::onValueChanged);
}

void QtSlider::setPosition(int position)
{
    const QSignalBlocker guard(this);
    m_userAction = false;
    if (isSliderDown()) {
        const int held = sliderPosition();
        setValue(position);
        setSliderPosition(held);
    } else {
        setValue(position);
    }
}

void QtSlider::setMaximumPosition(int maximum)
{
    const QSignalBlocker guard(this);
    m_userAction = false;
    const int held = sliderPosition();
    const bool down = isSliderDown();
    // QSlider would lower its minimum to fit a maximum below it; the minimum stays 1 for the whole run.
    setRange(MinimumPosition, qMax(MinimumPosition, maximum));
    if (down)
        setSliderPosition(held);
}

void QtSlider::onActionTriggered(int action)
{
    // Every user action passes through here just before it changes the value; program writes never do.
    // A drag's intermediate moves are not actions while tracking is off; its release is.
    if (action != QAbstractSlider::SliderNoAction)
        m_userAction = true;
}

void QtSlider::onValueChanged()
{
    if (!m_userAction)
        return;
    m_userAction = false;
    positionChangedByUser.raise();
}
