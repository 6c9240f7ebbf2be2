#pragma once

#include "ui/qt/window/QtSlider.h"

#include <QStyle>
#include <QStyleOptionSlider>

// Where the slider's style draws its thumb, so that tests press and drag it where a user would.
inline QRect sliderHandleRect(const QtSlider& slider)
{
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.singleStep = slider.singleStep();
    option.pageStep = slider.pageStep();
    option.subControls = QStyle::SC_All;
    return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
}
