/*
 * Plays a script into the machine's keyboard and pointer from inside the program's own input
 * reads. before_read counts polls and, once the program has settled, works through dumps and
 * fulfilled waits until it has fed one input action or met a wait whose text is not on the screen;
 * after_read restarts the count when a key arrives and finishes a click. The one counter,
 * idle_polls_, serves both as the settling delay and as the limit after which the run ends by an
 * exception.
 */
#include "frontends/headless.h"

#include "frontends/screen_dump.h"

namespace zrk {

HeadlessHost::HeadlessHost(std::vector<ScriptAction> actions, std::string dump_dir)
    : actions_(std::move(actions)), dump_dir_(std::move(dump_dir)) {}

void HeadlessHost::give_up(const std::string& why) {
    ProgramEnd end;
    end.kind = ProgramEnd::Kind::kNoMoreInput;
    end.status = 3;
    end.message = why;
    throw end;
}

void HeadlessHost::apply(Machine& machine, const ScriptAction& action) {
    switch (action.kind) {
        case ScriptAction::Kind::kType:
            for (const char c : action.text) machine.keyboard().push(static_cast<std::uint8_t>(c));
            break;
        case ScriptAction::Kind::kKey:
            for (const std::uint8_t code : action.keys) machine.keyboard().push(code);
            break;
        case ScriptAction::Kind::kMove:
            machine.pointer().move_to(action.x, action.y);
            break;
        case ScriptAction::Kind::kDown:
            machine.pointer().set_button(action.button, true);
            break;
        case ScriptAction::Kind::kUp:
            machine.pointer().set_button(action.button, false);
            break;
        case ScriptAction::Kind::kClick:
            machine.pointer().move_to(action.x, action.y);
            machine.pointer().set_button(1, true);
            click_pending_ = true;
            break;
        // before_read handles these two itself, since they feed no input and must not restart the
        // poll count.
        case ScriptAction::Kind::kWait:
        case ScriptAction::Kind::kDump:
            break;
    }
}

bool HeadlessHost::screen_shows(const Machine& machine, const std::string& text) {
    constexpr std::size_t kCellBytes = 2 * kTextColumns * kTextRows;
    std::vector<std::uint8_t> screen(2 * kCellBytes);
    machine.memory().read_block(linear_address(kTextSegment, 0), screen.data(), kCellBytes);
    machine.memory().read_block(linear_address(kTextSegment, kTextAttributeOffset), screen.data() + kCellBytes,
                                kCellBytes);
    // last_screen_ starts empty, so the first call always searches. A new text on an unchanged
    // screen needs a search too.
    if (screen != last_screen_ || text != last_text_) {
        last_found_ = screen_contains(machine, text);
        last_screen_ = std::move(screen);
        last_text_ = text;
    }
    return last_found_;
}

void HeadlessHost::before_read(Machine& machine, InputRead) {
    ++idle_polls_;
    // The script stands still until the press has been read; otherwise a following move or key
    // could overtake the click.
    if (click_pending_) {
        if (idle_polls_ > kGiveUpPolls) give_up("the program never read the button of a click");
        return;
    }
    if (idle_polls_ < kSettlePolls) return;
    while (next_ < actions_.size()) {
        const ScriptAction& action = actions_[next_];
        if (action.kind == ScriptAction::Kind::kDump) {
            std::string error;
            if (!write_screen_dump(machine, dump_dir_, action.text, error)) {
                machine.Stop("script line " + std::to_string(action.line) + ": dump failed: " + error);
            }
            ++next_;
            continue;
        }
        if (action.kind == ScriptAction::Kind::kWait) {
            if (screen_shows(machine, action.text)) {
                ++next_;
                continue;
            }
            if (idle_polls_ > kGiveUpPolls) {
                give_up("script line " + std::to_string(action.line) + ": \"" + action.text +
                        "\" never appeared on the screen");
            }
            return;
        }
        apply(machine, action);
        ++next_;
        // Restarting the count spaces the input out: with kSettlePolls at 4, the next three reads
        // get nothing new and the fourth may apply the next action. Dumps and fulfilled waits
        // leave the count alone, so the action after them can follow in the same poll.
        idle_polls_ = 0;
        return;
    }
    if (idle_polls_ > kGiveUpPolls) give_up("the script ended while the program waits for input");
}

void HeadlessHost::after_read(Machine& machine, InputRead what, int value) {
    // A negative value means that no key was waiting, which is not news.
    if (what == InputRead::kKey && value >= 0) idle_polls_ = 0;
    if (what == InputRead::kButton && click_pending_ && value == 1) {
        // The program has seen the press: the click is released for its
        // next read.
        machine.pointer().set_button(1, false);
        click_pending_ = false;
        idle_polls_ = 0;
    }
}

}  // namespace zrk
