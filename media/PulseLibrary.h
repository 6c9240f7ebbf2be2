/*
 * Lists the libpulse functions once and expands the list twice: here as one pointer member per
 * function, and in load() as one dlsym lookup per name, so adding a function means adding one X
 * line. Each pointer's type comes from the declaration in pulse/pulseaudio.h, which is why that
 * header is included although nothing links against libpulse. Callers take the table from get()
 * and check it for nullptr before any call.
 */
#pragma once

#include <pulse/pulseaudio.h>

// The functions of libpulse that the sound output calls, looked up in the library when the first play needs
// them: a player that only starts, or never plays, does not load libpulse and the libraries it brings
// (libsndfile and its codecs among them, about 1.7 MB of memory), and a system without libpulse still plays,
// through libout123's ALSA output.
#define MUQING_PULSE_FUNCTIONS(X)                                                                            \
    X(pa_context_connect)                                                                                    \
    X(pa_context_disconnect)                                                                                 \
    X(pa_context_get_sink_input_info)                                                                        \
    X(pa_context_get_state)                                                                                  \
    X(pa_context_new_with_proplist)                                                                          \
    X(pa_context_set_sink_input_volume)                                                                      \
    X(pa_context_set_state_callback)                                                                         \
    X(pa_context_set_subscribe_callback)                                                                     \
    X(pa_context_subscribe)                                                                                  \
    X(pa_context_unref)                                                                                      \
    X(pa_cvolume_max)                                                                                        \
    X(pa_cvolume_set)                                                                                        \
    X(pa_gettimeofday)                                                                                       \
    X(pa_operation_unref)                                                                                    \
    X(pa_proplist_free)                                                                                      \
    X(pa_proplist_new)                                                                                       \
    X(pa_proplist_sets)                                                                                      \
    X(pa_stream_begin_write)                                                                                 \
    X(pa_stream_cancel_write)                                                                                \
    X(pa_stream_connect_playback)                                                                            \
    X(pa_stream_cork)                                                                                        \
    X(pa_stream_disconnect)                                                                                  \
    X(pa_stream_flush)                                                                                       \
    X(pa_stream_get_index)                                                                                   \
    X(pa_stream_get_state)                                                                                   \
    X(pa_stream_get_timing_info)                                                                             \
    X(pa_stream_new_with_proplist)                                                                           \
    X(pa_stream_proplist_update)                                                                             \
    X(pa_stream_set_latency_update_callback)                                                                 \
    X(pa_stream_set_state_callback)                                                                          \
    X(pa_stream_set_underflow_callback)                                                                      \
    X(pa_stream_set_write_callback)                                                                          \
    X(pa_stream_trigger)                                                                                     \
    X(pa_stream_unref)                                                                                       \
    X(pa_stream_update_timing_info)                                                                          \
    X(pa_stream_writable_size)                                                                               \
    X(pa_stream_write)                                                                                       \
    X(pa_threaded_mainloop_free)                                                                             \
    X(pa_threaded_mainloop_get_api)                                                                          \
    X(pa_threaded_mainloop_new)                                                                              \
    X(pa_threaded_mainloop_set_name)                                                                         \
    X(pa_threaded_mainloop_start)                                                                            \
    X(pa_threaded_mainloop_stop)                                                                             \
    X(pa_timeval_add)                                                                                        \
    X(pa_usec_to_bytes)

// Every member holds the address of the libpulse function of the same name; the table is shared by
// every output and is never changed after load() fills it.
struct PulseLibrary
{
// decltype(&::name) gives the member the exact pointer type of the header's function, so a call
// through it is checked like a direct call.
#define MUQING_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    MUQING_PULSE_FUNCTIONS(MUQING_PULSE_MEMBER)
#undef MUQING_PULSE_MEMBER

    // libpulse's functions, loaded at the first call and kept for the process; nullptr where libpulse or one
    // of them is missing. Thread-safe.
    static const PulseLibrary* get();
};
