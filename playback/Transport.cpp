#include "playback/Transport.h"

#include "platform/IntervalTimer.h"
#include "platform/ListBox.h"
#include "platform/MediaPlayer.h"
#include "platform/Slider.h"
#include "playlist/PlaylistStore.h"

#include <algorithm>
#include <cstdint>

Transport::Transport(const PlaylistStore& store, ListBox& list, Slider& slider, IntervalTimer& timer,
                     MediaPlayer& media)
    : m_store(store), m_list(list), m_slider(slider), m_timer(timer), m_media(media)
{
}

void Transport::UpdateSliderRange()
{
    m_slider.setMaximumPosition(m_media.lengthSeconds());
}

void Transport::LoadSelectedTrack()
{
    const int selected = m_list.selection();
    m_media.open(m_store.fullPath(selected));
    UpdateSliderRange();
    m_media.play(-1);
}

void Transport::PlaySelectedItem()
{
    LoadSelectedTrack();
    m_slider.setPosition(1);
    m_timer.setInterval(TickMs);
    m_slider.enable();
}

void Transport::ResumePlayback()
{
    if (m_list.selection() == -1)
        return;
    m_media.play(m_media.positionMs());
    m_slider.enable();
    m_timer.setInterval(TickMs);
}

void Transport::StopPlayback()
{
    m_media.stop();
    m_timer.setInterval(0);
    m_slider.setPosition(0);
    m_slider.disable();
}

void Transport::CountSecond()
{
    if (!m_media.lengthIsExact()) {
        // The track's file is still being read for its exact length: the slider shows the estimate and
        // counts on past it, and the track does not move on before its end is known.
        const int next = m_slider.position() + 1;
        m_slider.setMaximumPosition(std::max(m_media.lengthSeconds(), next));
        m_slider.setPosition(next);
        return;
    }
    // The exact length may have become known since the last tick.
    UpdateSliderRange();
    m_slider.setPosition(m_slider.position() + 1);
    if (m_slider.position() < m_slider.maximumPosition())
        return;

    const int selected = m_list.selection();
    const int count = m_list.itemCount();
    if (count == 0) {
        // The list was emptied while the track played: there is no next track to load, so stop.
        StopPlayback();
        return;
    }
    if (selected == count - 1) {
        m_slider.setPosition(1);
        m_list.selectIndex(0);
    } else {
        m_list.selectIndex(selected + 1);
        m_slider.setPosition(1);
    }
    LoadSelectedTrack();
}

void Transport::SeekToSlider()
{
    m_media.play(int64_t{m_slider.position()} * 1000);
    m_timer.setInterval(TickMs);
}
