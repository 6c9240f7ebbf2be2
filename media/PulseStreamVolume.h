#pragma once

#include <cstdint>
#include <optional>

#include <pulse/def.h>
#include <pulse/volume.h>

class SoundHandOver;
struct pa_context;
struct pa_sink_input_info;
struct pa_stream;

// The player's stream's volume in the desktop's mixer, on the loop thread of the sound server's output: what
// the player sets goes to the stream once the server has made it, what the mixer changes comes back to the
// player (SoundHandOver keeps both). An answer the server gave about the stream before the player's latest
// volume reached it is out of date, and dropped.
class PulseStreamVolume
{
public:
    explicit PulseStreamVolume(SoundHandOver& handOver) : m_handOver(handOver) {}

    // A new connection: the mixer's changes of streams are followed on it; the old one's queries are gone.
    void connected(pa_context* context);
    void disconnected();
    // The volume a new stream starts at, where the player set one or the mixer told one.
    std::optional<pa_cvolume> known() const;
    // The player's volume, for the stream: now where it is ready, else once it is.
    void ask(double volume);
    // The stream is ready (nullptr: there is none): its volume is read, and one the player asked for applied.
    void streamReady(pa_stream* stream);
    void streamClosed();

private:
    static void onServerEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self);
    static void onStreamInfo(pa_context*, const pa_sink_input_info* info, int last, void* self);
    void apply();
    void read();

    SoundHandOver& m_handOver;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr; // while it is ready
    std::optional<double> m_asked; // the player's, until a stream has taken it
    // Queries of the stream's volume under way, and how many of them the server answers as before a volume
    // the player set since.
    int m_queries = 0;
    int m_staleQueries = 0;
};
