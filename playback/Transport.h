#pragma once

#include <cstdint>
#include <memory>
#include <string>

class IntervalTimer;
class ListBox;
class MediaPlayer;
class PlaylistStore;
class Slider;
struct TrackTags;

// Loading, play and stop, the seconds count, seeking and the move to the next track; and the commands of
// the desktop's media controls (media keys, a media panel), which call the handlers' steps directly and
// raise no event of a control. Playback lives in the media player, the slider and the timer; the transport
// keeps only what they cannot tell: whether a stopped track was paused, and which file was loaded last.
class Transport
{
public:
    static constexpr int TickMs = 1000;

    enum class Status { Stopped, Playing, Paused };
    // The track loaded last; number counts the loads from 1 (0: none yet), so a track started over is
    // told from the one before. Its tags are read beside playback: they are taken when the track loads and
    // at each tick, so that a desktop's media panel learns of them at the latest a second after they are
    // read; nullptr while there are none.
    struct LoadedTrack
    {
        std::string path;
        std::string name;
        int64_t number = 0;
        std::shared_ptr<const TrackTags> tags;
    };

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
    // A tick of the one-second timer: count a second, up to the slider's maximum. A track with no sound
    // moves on at the first tick; one whose end the media player never reports (a sound server that froze)
    // a few seconds after the count reached its maximum.
    void CountSecond();
    // The media player has heard the loaded track to its end: the next item plays (the first after the
    // last), and the count starts afresh from that moment.
    void MoveOnAtTheEnd();
    // Tells the media player which track follows the loaded one by the rule of the move at the end, as the
    // list and the state stand now (none while stopped, or on an empty list), so that its sound is
    // ready before the end. Asked after every event: whatever changed the list, the track that follows is the
    // one the rule chooses.
    void PrepareNextTrack();
    // The user moved the slider: play the loaded track from there.
    void SeekToSlider();

    // Selects item `index` (a write of the program: no event) and plays it from its beginning, as the user's
    // click on it does.
    void PlayItem(int index);
    // Play/Pause: pauses while playing; otherwise as 播放 when an item is selected, else plays the first item.
    void PlayPause();
    // The same, but only from a pause or a stop: a playing track plays on untouched.
    void Play();
    // Silences the track where it is: the slider keeps its second and is disabled, the timer stops.
    void Pause();
    // Plays the next / previous item from its beginning, wrapping at the ends; nothing on an empty list.
    void PlayNextItem();
    void PlayPreviousItem();
    // Puts the slider at `second` (held within its range) and seeks there as the user's move does;
    // only while playing, when the user can move the slider too.
    void SeekToSecond(int64_t second);

    Status status() const;
    // Whether the list holds an item for Next, Previous or Play to play.
    bool hasItems() const;
    const LoadedTrack& loadedTrack() const { return m_loaded; }
    int positionMs() const;
    int lengthSeconds() const;
    // The player's own volume in the desktop's mixer, 0 to 1. Set from a media panel: held within 0 to 1,
    // and a value that is no number changes nothing.
    double volume() const;
    void SetVolume(double volume);

    // How many ticks at the slider's maximum wait for the end of the sound before the count decides.
    static constexpr int TicksPastTheCount = 4;

private:
    void MoveToNextItem();
    // The item the move at the end plays: the one after the selection, the first after the last (or with
    // nothing selected); -1 on an empty list.
    int NextItemIndex() const;

    const PlaylistStore& m_store;
    ListBox& m_list;
    Slider& m_slider;
    IntervalTimer& m_timer;
    MediaPlayer& m_media;
    bool m_paused = false;
    int m_ticksAtMaximum = 0;
    LoadedTrack m_loaded;
};
