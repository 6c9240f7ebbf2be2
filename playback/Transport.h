#pragma once

class IntervalTimer;
class ListBox;
class MediaPlayer;
class PlaylistStore;
class Slider;

// Loading, play and stop, the seconds count, seeking and the move to the next track.
// It keeps no state of its own: playback lives in the media player, the slider and the timer.
class Transport
{
public:
    static constexpr int TickMs = 1000;

    Transport(const PlaylistStore& store, ListBox& list, Slider& slider, IntervalTimer& timer,
              MediaPlayer& media);

    void UpdateSliderRange();
    void LoadSelectedTrack();

    // The user selected a list item: play it from its beginning.
    void PlaySelectedItem();
    // "播放": resume the loaded track where the media player stands.
    void ResumePlayback();
    // "停止".
    void StopPlayback();
    // A tick of the one-second timer: count a second, and move on at the end of the track once its exact
    // length is known.
    void CountSecond();
    // The user moved the slider: play the loaded track from there.
    void SeekToSlider();

private:
    const PlaylistStore& m_store;
    ListBox& m_list;
    Slider& m_slider;
    IntervalTimer& m_timer;
    MediaPlayer& m_media;
};
