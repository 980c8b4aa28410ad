/*
 * Declares FFmpeg's functions once, as an X-macro list that pairs each function with the library
 * it lives in. The list is expanded twice: here into a struct of typed pointers, and in
 * FfmpegFunctions.cpp into one resolve call per function on the matching LoadedLibrary. One line
 * in the list therefore gives a function both its pointer and its lookup. The library argument
 * must name one of the loader's five locals: avutil, avcodec, avformat, swresample or swscale, or
 * the loader does not compile. The function must be declared by one of the included headers. Since
 * decltype's operand is unevaluated, the pointer types come from the headers without any reference
 * to the libraries' symbols at link time.
 */
#pragma once

// FFmpeg's functions, loaded when a video or sound file is first read (LoadedLibrary.h): a process
// that reads only photos never loads FFmpeg and the some fifty libraries it brings. The headers
// give the types, macros and inline helpers; every call of a library function goes through the
// table ffmpeg() returns.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// The functions called, each with its library: X(library, function). An inline helper of the
// headers has no symbol to resolve: one that calls the library (avio_tell) is written out.
#define QUORVIN_FFMPEG_FUNCTIONS(X)                                                                                    \
    X(avutil, av_audio_fifo_alloc)                                                                                     \
    X(avutil, av_audio_fifo_free)                                                                                      \
    X(avutil, av_audio_fifo_read)                                                                                      \
    X(avutil, av_audio_fifo_size)                                                                                      \
    X(avutil, av_audio_fifo_write)                                                                                     \
    X(avutil, av_channel_layout_check)                                                                                 \
    X(avutil, av_channel_layout_copy)                                                                                  \
    X(avutil, av_channel_layout_default)                                                                               \
    X(avutil, av_channel_layout_uninit)                                                                                \
    X(avutil, av_dict_free)                                                                                            \
    X(avutil, av_dict_get)                                                                                             \
    X(avutil, av_dict_set)                                                                                             \
    X(avutil, av_frame_alloc)                                                                                          \
    X(avutil, av_frame_free)                                                                                           \
    X(avutil, av_frame_get_buffer)                                                                                     \
    X(avutil, av_frame_is_writable)                                                                                    \
    X(avutil, av_frame_unref)                                                                                          \
    X(avutil, av_free)                                                                                                 \
    X(avutil, av_freep)                                                                                                \
    X(avutil, av_log_set_level)                                                                                        \
    X(avutil, av_malloc)                                                                                               \
    X(avutil, av_match_list)                                                                                           \
    X(avutil, av_opt_set)                                                                                              \
    X(avutil, av_opt_set_int)                                                                                          \
    X(avutil, av_rescale_q)                                                                                            \
    X(avutil, av_samples_alloc_array_and_samples)                                                                      \
    X(avutil, av_strerror)                                                                                             \
    X(avcodec, av_packet_alloc)                                                                                        \
    X(avcodec, av_packet_free)                                                                                         \
    X(avcodec, av_packet_rescale_ts)                                                                                   \
    X(avcodec, av_packet_unref)                                                                                        \
    X(avcodec, avcodec_alloc_context3)                                                                                 \
    X(avcodec, avcodec_find_decoder)                                                                                   \
    X(avcodec, avcodec_find_encoder)                                                                                   \
    X(avcodec, avcodec_find_encoder_by_name)                                                                           \
    X(avcodec, avcodec_flush_buffers)                                                                                  \
    X(avcodec, avcodec_free_context)                                                                                   \
    X(avcodec, avcodec_open2)                                                                                          \
    X(avcodec, avcodec_parameters_from_context)                                                                        \
    X(avcodec, avcodec_parameters_to_context)                                                                          \
    X(avcodec, avcodec_receive_frame)                                                                                  \
    X(avcodec, avcodec_receive_packet)                                                                                 \
    X(avcodec, avcodec_send_frame)                                                                                     \
    X(avcodec, avcodec_send_packet)                                                                                    \
    X(avformat, av_find_best_stream)                                                                                   \
    X(avformat, av_find_input_format)                                                                                  \
    X(avformat, av_guess_frame_rate)                                                                                   \
    X(avformat, av_guess_sample_aspect_ratio)                                                                          \
    X(avformat, av_interleaved_write_frame)                                                                            \
    X(avformat, av_probe_input_buffer2)                                                                                \
    X(avformat, av_read_frame)                                                                                         \
    X(avformat, av_seek_frame)                                                                                         \
    X(avformat, av_stream_get_side_data)                                                                               \
    X(avformat, av_write_trailer)                                                                                      \
    X(avformat, avformat_alloc_context)                                                                                \
    X(avformat, avformat_alloc_output_context2)                                                                        \
    X(avformat, avformat_close_input)                                                                                  \
    X(avformat, avformat_find_stream_info)                                                                             \
    X(avformat, avformat_free_context)                                                                                 \
    X(avformat, avformat_new_stream)                                                                                   \
    X(avformat, avformat_open_input)                                                                                   \
    X(avformat, avformat_write_header)                                                                                 \
    X(avformat, avio_alloc_context)                                                                                    \
    X(avformat, avio_context_free)                                                                                     \
    X(avformat, avio_flush)                                                                                            \
    X(avformat, avio_seek)                                                                                             \
    X(avformat, avio_size)                                                                                             \
    X(swresample, swr_alloc_set_opts2)                                                                                 \
    X(swresample, swr_convert)                                                                                         \
    X(swresample, swr_free)                                                                                            \
    X(swresample, swr_get_out_samples)                                                                                 \
    X(swresample, swr_init)                                                                                            \
    X(swscale, sws_alloc_context)                                                                                      \
    X(swscale, sws_freeContext)                                                                                        \
    X(swscale, sws_getContext)                                                                                         \
    X(swscale, sws_init_context)                                                                                       \
    X(swscale, sws_scale)                                                                                              \
    X(swscale, sws_scale_frame)

// One pointer for each function, of the type of its declaration in the headers, so that a call
// with the wrong arguments does not compile.
struct FfmpegFunctions {
// The global qualifier makes decltype name the headers' declaration and never the member being
// declared with the same name. The library argument is unused in this expansion. A function whose
// declaration changes between FFmpeg releases changes its member's type, and every call that no
// longer matches fails to compile.
#define QUORVIN_FFMPEG_POINTER(library, function) decltype(&::function) function;
    // Each list entry becomes one member, in list order. The members have no default values: they
    // hold addresses only once the loader's resolve calls have filled them.
    QUORVIN_FFMPEG_FUNCTIONS(QUORVIN_FFMPEG_POINTER)
#undef QUORVIN_FFMPEG_POINTER
};

// FFmpeg's functions, loaded at the first call from any thread, with FFmpeg's log silenced (bad
// input is reported by results). Throws DatabaseError "The video decoders could not be loaded:
// <the loader's reason>" when a library or a function is missing; the next call tries again.
const FfmpegFunctions& ffmpeg();
