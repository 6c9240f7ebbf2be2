#pragma once

#include "media/TrackDecoder.h"
#include "media/TrackLength.h"
#include "platform/TrackTags.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

// A track the player has loaded. Nothing of its file is read where it is loaded: its length is measured on
// a thread of its own (LengthMeasurement), and the sound output opens its own decoder on its thread.
struct LoadedTrack
{
    explicit LoadedTrack(std::string trackPath) : path(std::move(trackPath)) {}

    const std::string path;
    TrackLength length;
    // Read by the length's measurement before the length (see MediaPlayer::tags()).
    std::atomic<std::shared_ptr<const TrackTags>> tags;
    std::atomic<bool> tagsRead = false;

    // The sound output's thread only: its decoder, taken or opened at the track's first play (nullptr when
    // the file turned out to be no track).
    std::unique_ptr<TrackDecoder> decoder;
    bool decoderOpened = false;

    // Handed from the measurement to the sound output if the track has not played yet: the decoder that
    // has read the whole file, which seeks by its index and knows where the track really ends (a header
    // that tells another length misleads a decoder that has not).
    std::mutex handOverMutex;
    std::unique_ptr<TrackDecoder> measuredDecoder;
    bool outputHasDecoder = false;
};
