// The headless frontend: feeds a script's actions into the machine while the
// program waits for input, and counts time in input polls, never in seconds,
// so that a script runs the same on every machine.
#pragma once

#include <string>
#include <vector>

#include "frontends/script.h"
#include "machine/machine.h"

namespace zrk {

class HeadlessHost : public MachineHost {
public:
    // An action is applied once the program has polled this many times in a
    // row without finding anything new: a loop that only drops waiting keys
    // polls once and moves on, so it never eats a script key.
    static constexpr int kSettlePolls = 4;
    // Polls without news after which a wait, or the end of the script, is
    // taken as "the program waits for input that never comes".
    static constexpr long kGiveUpPolls = 20000;

    HeadlessHost(std::vector<ScriptAction> actions, std::string dump_dir);

    void before_read(Machine& machine, InputRead what) override;
    void after_read(Machine& machine, InputRead what, int value) override;
    void buzzer(bool) override {}
    void pause(int) override {}

    std::size_t actions_done() const { return next_; }

private:
    void apply(Machine& machine, const ScriptAction& action);
    [[noreturn]] void give_up(const std::string& why);

    std::vector<ScriptAction> actions_;
    std::string dump_dir_;
    std::size_t next_ = 0;
    long idle_polls_ = 0;
    bool click_pending_ = false;

    // The text screen as it stood at the last look for a wait's text, so
    // that a wait does not decode an unchanged screen at every poll.
    bool screen_shows(const Machine& machine, const std::string& text);
    std::vector<std::uint8_t> last_screen_;
    std::string last_text_;
    bool last_found_ = false;
};

}  // namespace zrk
