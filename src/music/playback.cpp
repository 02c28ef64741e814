#include "music/playback.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>

#include "music/audio_device.h"

namespace zrk::music {

namespace {

// How often the progress is shown and a stop looked for.
constexpr std::chrono::milliseconds kPollInterval{40};

// The synth as the device's source: it renders block after block on the
// device's thread and says when it has given the piece's last frame.
class SynthSource final : public FrameSource {
public:
    explicit SynthSource(SquareSynth& synth) : synth_(synth) {}

    void fill(std::int16_t* out, std::size_t frames) override {
        const std::int64_t first = next_frame_.load(std::memory_order_relaxed);
        const auto channels = static_cast<std::size_t>(synth_.channels());
        synth_.render(first, std::span<std::int16_t>(out, frames * channels));
        const std::int64_t next = first + static_cast<std::int64_t>(frames);
        next_frame_.store(next, std::memory_order_relaxed);
        if (next >= synth_.frame_count() && !done_.exchange(true)) {
            const std::lock_guard<std::mutex> lock(mutex_);
            ended_.notify_all();
        }
    }

    std::int64_t next_frame() const { return next_frame_.load(std::memory_order_relaxed); }
    // Waits until the last frame was given or the time has passed; true
    // when it was given.
    bool wait_for_end(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return ended_.wait_for(lock, timeout, [this] { return done_.load(); });
    }

private:
    SquareSynth& synth_;
    std::atomic<std::int64_t> next_frame_{0};
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
};

}  // namespace

PlaybackEnd play_performance(const Performance& performance, SynthOptions options,
                             const std::function<bool()>& stop_requested,
                             const std::function<void(const PlaybackProgress&)>& show,
                             std::string& why) {
    SquareSynth synth(performance, options);
    SynthSource source(synth);
    std::unique_ptr<AudioDevice> device =
        open_audio_device({synth.sample_rate_hz(), synth.channels()}, source, why);
    if (!device) return PlaybackEnd::kNoDevice;

    PlaybackProgress progress;
    progress.bars = static_cast<int>(performance.bar_start_s.size()) - 1;
    progress.length_s = performance.length_s;
    const auto report = [&] {
        // What is heard lags what was given by the device's buffer.
        const auto heard = std::max<std::int64_t>(
            0, source.next_frame() - static_cast<std::int64_t>(device->buffered_frames()));
        progress.time_s =
            std::min(performance.length_s, static_cast<double>(heard) / synth.sample_rate_hz());
        progress.bar = progress.bars > 0 ? bar_at(performance, progress.time_s) + 1 : 0;
        show(progress);
    };
    device->start();
    for (;;) {
        if (stop_requested()) return PlaybackEnd::kStopped;
        const bool given = source.wait_for_end(kPollInterval);
        report();
        if (given) break;
    }
    // The last blocks are still on their way to the speaker: let them play
    // out, still ready to stop.
    const auto drain = std::chrono::milliseconds(
        2 * 1000 * static_cast<std::int64_t>(device->buffered_frames()) / synth.sample_rate_hz() +
        1);
    const auto until = std::chrono::steady_clock::now() + drain;
    while (std::chrono::steady_clock::now() < until) {
        if (stop_requested()) return PlaybackEnd::kStopped;
        std::this_thread::sleep_for(std::min(kPollInterval, drain));
    }
    progress.time_s = performance.length_s;
    progress.bar = progress.bars;
    show(progress);
    return PlaybackEnd::kFinished;
}

}  // namespace zrk::music
