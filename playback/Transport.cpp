#include "playback/Transport.h"

#include "platform/IntervalTimer.h"
#include "platform/ListBox.h"
#include "platform/MediaPlayer.h"
#include "platform/Slider.h"
#include "playlist/PlaylistStore.h"

#include <algorithm>
#include <cmath>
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
    m_loaded = {m_store.fullPath(selected), m_store.trackNames()[size_t(selected)], m_loaded.number + 1, {}};
    m_paused = false;
    m_ticksAtMaximum = 0;
    m_media.open(m_loaded.path);
    m_loaded.tags = m_media.tags();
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
    m_paused = false;
    m_ticksAtMaximum = 0;
    m_media.play(m_media.positionMs());
    m_slider.enable();
    m_timer.setInterval(TickMs);
}

void Transport::StopPlayback()
{
    m_paused = false;
    m_media.stop();
    m_timer.setInterval(0);
    m_slider.setPosition(0);
    m_slider.disable();
}

void Transport::CountSecond()
{
    m_loaded.tags = m_media.tags();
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
    if (m_slider.position() < m_slider.maximumPosition())
        m_slider.setPosition(m_slider.position() + 1);
    else
        ++m_ticksAtMaximum;
    // The track moves on when its last sound has been heard (MoveOnAtTheEnd); a track without sound at the
    // first tick; a track whose end does not come (the sound stands still) when the count has waited for it.
    if (m_media.endHeard() || m_ticksAtMaximum > TicksPastTheCount)
        MoveToNextItem();
}

void Transport::MoveOnAtTheEnd()
{
    if (status() != Status::Playing || !m_media.endHeard())
        return; // stopped, paused or moved elsewhere since the end was heard
    MoveToNextItem();
    // The count's seconds start with the new track's sound.
    if (status() == Status::Playing)
        m_timer.setInterval(TickMs);
}

void Transport::MoveToNextItem()
{
    const int next = NextItemIndex();
    if (next == -1) {
        // The list was emptied while the track played: there is no next track to load, so stop.
        StopPlayback();
        return;
    }
    if (m_list.selection() == m_list.itemCount() - 1) {
        m_slider.setPosition(1);
        m_list.selectIndex(next);
    } else {
        m_list.selectIndex(next);
        m_slider.setPosition(1);
    }
    LoadSelectedTrack();
}

int Transport::NextItemIndex() const
{
    const int count = m_list.itemCount();
    if (count == 0)
        return -1;
    const int selected = m_list.selection();
    return selected == count - 1 ? 0 : selected + 1;
}

void Transport::PrepareNextTrack()
{
    const int next = status() != Status::Stopped ? NextItemIndex() : -1;
    m_media.setNextTrack(next >= 0 ? m_store.fullPath(next) : std::string());
}

void Transport::SeekToSlider()
{
    m_ticksAtMaximum = 0;
    m_media.play(int64_t{m_slider.position()} * 1000);
    m_timer.setInterval(TickMs);
}

void Transport::PlayPause()
{
    if (status() == Status::Playing)
        Pause();
    else
        Play();
}

void Transport::Play()
{
    if (status() == Status::Playing)
        return;
    if (m_list.selection() != -1)
        ResumePlayback();
    else if (m_list.itemCount() > 0)
        PlayItem(0);
}

void Transport::Pause()
{
    if (status() != Status::Playing)
        return;
    m_media.pause();
    m_timer.setInterval(0);
    m_slider.disable();
    m_paused = true;
}

void Transport::PlayNextItem()
{
    const int count = m_list.itemCount();
    if (count > 0)
        PlayItem(m_list.selection() >= count - 1 ? 0 : m_list.selection() + 1);
}

void Transport::PlayPreviousItem()
{
    const int count = m_list.itemCount();
    if (count > 0)
        PlayItem(m_list.selection() <= 0 ? count - 1 : m_list.selection() - 1);
}

void Transport::SeekToSecond(int64_t second)
{
    if (status() != Status::Playing)
        return;
    m_slider.setPosition(int(std::clamp<int64_t>(second, Slider::MinimumPosition, m_slider.maximumPosition())));
    SeekToSlider();
}

Transport::Status Transport::status() const
{
    if (m_timer.interval() != 0)
        return Status::Playing;
    return m_paused ? Status::Paused : Status::Stopped;
}

bool Transport::hasItems() const
{
    return m_list.itemCount() > 0;
}

int Transport::positionMs() const
{
    return m_media.positionMs();
}

double Transport::volume() const
{
    return m_media.volume();
}

void Transport::SetVolume(double volume)
{
    if (std::isnan(volume))
        return;
    m_media.setVolume(std::clamp(volume, 0.0, 1.0));
}

int Transport::lengthSeconds() const
{
    return m_media.lengthSeconds();
}

// As if the user had selected the item: the selection is written (raising nothing) and the selection
// handler's steps run.
void Transport::PlayItem(int index)
{
    m_list.selectIndex(index);
    PlaySelectedItem();
}
