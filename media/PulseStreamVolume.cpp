/*
 * Carries the stream's volume both ways between the player and the server's mixer, on the loop
 * thread. A volume the player asks for waits in m_asked until there is both a connection and a
 * ready stream, then goes to the server as one level on two channels and is reported to the
 * hand-over as applied. A change event for this stream's sink input sends an info query, whose
 * answer becomes the hand-over's mixer volume. Each set marks the queries then under way as stale,
 * so that their answers cannot bring back the older level.
 */
#include "media/PulseStreamVolume.h"

#include "media/PulseLibrary.h"
#include "media/SoundHandOver.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const PulseLibrary& pulse()
{
    return *PulseLibrary::get();
}

pa_cvolume bothChannelsAt(double volume)
{
    pa_cvolume channels;
    // The 0 to 1 volume is scaled to PA_VOLUME_NORM and rounded: 0.5 becomes half of
    // PA_VOLUME_NORM, the same on both channels.
    pulse().pa_cvolume_set(&channels, 2, pa_volume_t(std::lround(volume * PA_VOLUME_NORM)));
    return channels;
}

} // namespace

void PulseStreamVolume::connected(pa_context* context)
{
    m_context = context;
    m_stream = nullptr;
    // The old connection's queries will never answer, so both counts restart at zero; a stale
    // count left over would drop every answer on the new connection.
    m_queries = 0;
    m_staleQueries = 0;
    pulse().pa_context_set_subscribe_callback(context, &PulseStreamVolume::onServerEvent, this);
    pa_operation* subscribe =
        pulse().pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr);
    if (subscribe)
        pulse().pa_operation_unref(subscribe);
}

void PulseStreamVolume::disconnected()
{
    m_context = nullptr;
    m_stream = nullptr;
}

std::optional<pa_cvolume> PulseStreamVolume::known() const
{
    if (!m_handOver.volumeKnown())
        return std::nullopt;
    return bothChannelsAt(m_handOver.volume());
}

void PulseStreamVolume::ask(double volume)
{
    m_asked = volume;
    apply(); // else the stream being made takes it when it is ready, and the next stream starts at it
}

void PulseStreamVolume::streamReady(pa_stream* stream)
{
    m_stream = stream;
    read();  // the server may have given it the volume it remembers for the player
    apply(); // one the player set while the stream was being made
}

void PulseStreamVolume::streamClosed()
{
    m_stream = nullptr;
}

void PulseStreamVolume::apply()
{
    if (!m_asked || !m_stream || !m_context)
        return;
    const double volume = *std::exchange(m_asked, std::nullopt);
    const pa_cvolume channels = bothChannelsAt(volume);
    // Every query sent before this set may answer with the level from before it, so all of them
    // are counted as stale; the set itself is not a query and is not counted.
    m_staleQueries = m_queries;
    pa_operation* set = pulse().pa_context_set_sink_input_volume(
        m_context, pulse().pa_stream_get_index(m_stream), &channels, nullptr, nullptr);
    if (set)
        pulse().pa_operation_unref(set);
    // The hand-over clears its asked flag only if the player has not set another volume since.
    m_handOver.volumeApplied(volume);
}

void PulseStreamVolume::read()
{
    if (!m_stream || !m_context)
        return;
    pa_operation* query = pulse().pa_context_get_sink_input_info(
        m_context, pulse().pa_stream_get_index(m_stream), &PulseStreamVolume::onStreamInfo, this);
    if (query) {
        ++m_queries;
        pulse().pa_operation_unref(query);
    }
}

void PulseStreamVolume::onServerEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index,
                                      void* data)
{
    auto* self = static_cast<PulseStreamVolume*>(data);
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_CHANGE && self->m_stream &&
        index == pulse().pa_stream_get_index(self->m_stream))
        self->read();
}

void PulseStreamVolume::onStreamInfo(pa_context*, const pa_sink_input_info* info, int last, void* data)
{
    auto* self = static_cast<PulseStreamVolume*>(data);
    if (last) {
        // The end of an answer takes one off both counts, held at zero: with two queries under way
        // when a volume is set, the stale count is 2 and their two ends bring it back to 0.
        self->m_queries = std::max(0, self->m_queries - 1);
        self->m_staleQueries = std::max(0, self->m_staleQueries - 1);
        return;
    }
    if (!info || self->m_staleQueries > 0 || !self->m_stream ||
        info->index != pulse().pa_stream_get_index(self->m_stream))
        return;
    // The loudest channel over PA_VOLUME_NORM gives the level back on the player's 0 to 1 scale.
    self->m_handOver.mixerVolume(double(pulse().pa_cvolume_max(&info->volume)) / PA_VOLUME_NORM);
}
