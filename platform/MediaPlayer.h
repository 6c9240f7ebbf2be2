#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct TrackTags;

// The player's sound component: one loaded track at a time. Every call is made from the GUI thread and
// returns without waiting on the sound device.
class MediaPlayer
{
public:
    virtual ~MediaPlayer() = default;

    // Loads the file at path (bytes as the file system names it) in place of the loaded track, which
    // stops sounding. A file that cannot be played loads as a silent track of length 0. Its exact length
    // is measured beside playback, and may be known only later (the file's storage may be slow).
    virtual void open(const std::string& path) = 0;
    // Length of the loaded track in whole seconds (truncated); 0 when nothing playable is loaded. Until
    // lengthIsExact(), the best estimate known so far (0 before anything of the file is read).
    virtual int lengthSeconds() const = 0;
    // Whether lengthSeconds() is the loaded track's exact length; true when nothing is loaded.
    virtual bool lengthIsExact() const = 0;
    // The track that follows the loaded one when its sound ends, if it is still the one that follows then;
    // empty for none; named again after every event. Its file is made ready beside playback once the loaded
    // track's length is known (a call after that starts it), and where its sound is of the same format, its
    // first sample follows the loaded track's last without a gap. An open() of this path then takes the
    // track as prepared: where its sound already follows, it sounds on, and the play() after it goes on with
    // it; whatever else follows instead (another track, a stop) replaces it at once.
    virtual void setNextTrack(const std::string& path) = 0;
    // Sounds the loaded track from startMs, held within the track; -1 means from the beginning.
    virtual void play(int64_t startMs) = 0;
    // Where the listener is in the loaded track, in the unit play() takes.
    virtual int positionMs() const = 0;
    // Whether the loaded track's sound has been heard to its end: the device has played its last sample
    // (where nothing can be heard, the track's time has passed); also for a track with no sound at all.
    // Until the next open, play, pause or stop.
    virtual bool endHeard() const = 0;
    // Called on a thread of the media player's own each time the loaded track's sound has been heard to its
    // end (not for a track with no sound); by the time a handler on the window's thread looks, something
    // else may play (endHeard() tells). nullptr stops the calls, and waits for one under way.
    virtual void setEndHandler(std::function<void()> handler) = 0;
    // Silences the track; it stays loaded and its position returns to the beginning. A length still
    // being measured is abandoned, and measured again at the next play.
    virtual void stop() = 0;
    // Stops reading the loaded track's file for its length, at once; the track plays on, and its length
    // becomes exact when its sound reaches the end (or at the next play).
    virtual void abandonLengthMeasurement() = 0;
    // Silences the track where the listener is; it stays loaded and its position stays there, so that
    // play(positionMs()) goes on from where it fell silent.
    virtual void pause() = 0;
    // The loaded track's tags, read beside playback: nullptr until they are read, and for a file without
    // them. Never waits for the file.
    virtual std::shared_ptr<const TrackTags> tags() const = 0;
    // The player's own volume in the desktop's mixer, 0 (silent) to 1 (full): what the mixer shows for the
    // player's sound, also when it was changed there. It holds for every track until it is changed again.
    // Where the sound output has no volume of its own, 1, and setting it changes nothing.
    virtual double volume() const = 0;
    virtual void setVolume(double volume) = 0;
};
