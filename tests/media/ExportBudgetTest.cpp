// The time a video proxy's export may take grows with the clip's duration and frame size: a long
// ordinary clip gets what its frames need on a slower machine, a clip whose metadata tell nothing
// the time its size allows, and no clip more than a day, whatever it says of itself.

#include "Pellmar/media/ReaderProtocol.h"

#include <gtest/gtest.h>

#include <limits>

TEST(VideoProxySeconds, CoverWhatTheClipsFramesNeed)
{
    constexpr qint64 mib = 1 << 20;
    constexpr int day = 24 * 3600;
    const struct {
        const char* clip;
        qint64 size;
        MediaInfo info;
        int proxyHeight;
        int atLeast;   // three times the processor time ffmpeg's export with the same settings took
        int atMost;
    } cases[] = {
        {"10-minute 1080p screen recording", 55 * mib, {.width = 1920, .height = 1080, .duration = 600}, 720, 3 * 292, day},
        {"5 s 4K HEVC", 12 * mib, {.width = 3840, .height = 2160, .duration = 5}, 720, 3 * 13, day},
        {"20 s 720p", 6 * mib, {.width = 1280, .height = 720, .duration = 20}, 720, 3 * 11, day},
        {"20 s 1080p to a 1080p proxy", 9 * mib, {.width = 1920, .height = 1080, .duration = 20}, 1080, 3 * 15, day},
        // Without a duration or a frame size, by the size alone: 120 s and a second for each MiB.
        {"unknown duration", 60 * mib, {.width = 1920, .height = 1080}, 720, 180, 180},
        {"no frame size", 60 * mib, {.duration = 600}, 720, 180, 180},
        {"duration not a number", 60 * mib,
         {.width = 1920, .height = 1080, .duration = std::numeric_limits<double>::quiet_NaN()}, 720, 180, 180},
        // A short clip never gets less than its size allows.
        {"1 s clip of 200 MB", 200 * mib, {.width = 640, .height = 480, .duration = 1}, 720, 320, 320},
        {"a thousand hours of 8K claimed by a small file", mib, {.width = 7680, .height = 4320, .duration = 3.6e6}, 1080,
         day, day},
    };
    for (const auto& c : cases) {
        const int seconds = videoProxySeconds(c.size, c.info, c.proxyHeight);
        EXPECT_GE(seconds, c.atLeast) << c.clip;
        EXPECT_LE(seconds, c.atMost) << c.clip;
    }
}

TEST(VideoProxySeconds, GrowWithDurationAndFrameSize)
{
    const MediaInfo minute{.width = 1920, .height = 1080, .duration = 60};
    MediaInfo longer = minute;
    longer.duration = 600;
    MediaInfo larger = minute;
    larger.width = 3840;
    larger.height = 2160;
    const int base = videoProxySeconds(1 << 20, minute, 720);
    EXPECT_GT(videoProxySeconds(1 << 20, longer, 720), base);
    EXPECT_GT(videoProxySeconds(1 << 20, larger, 720), base);
    EXPECT_GT(videoProxySeconds(1 << 20, minute, 1080), base);
}
