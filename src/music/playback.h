// Playing a piece through the audio device, with the bar and the time it has
// reached for a progress line, until it ends or a stop is asked for.
#pragma once

#include <functional>
#include <string>

#include "music/performance.h"
#include "music/square_synth.h"

namespace zrk::music {

enum class PlaybackEnd {
    kFinished,  // played to its end
    kStopped,   // a stop was asked for; the sound ended at once
    kNoDevice,  // no audio device (the reason in `why`)
};

struct PlaybackProgress {
    int bar = 0;  // from 1
    int bars = 0;
    double time_s = 0;
    double length_s = 0;
};

// Plays the performance through the default audio device. `stop_requested`
// and `show` are called on the calling thread a few times a second; `show`
// gets where the sound is.
PlaybackEnd play_performance(const Performance& performance, SynthOptions options,
                             const std::function<bool()>& stop_requested,
                             const std::function<void(const PlaybackProgress&)>& show,
                             std::string& why);

}  // namespace zrk::music
