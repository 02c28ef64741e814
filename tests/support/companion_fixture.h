// A machine with a fresh companion session on it, driven through the
// machine's keyboard and pointer by a headless input script, for the tests of
// the dialogs and the error report.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "frontends/headless.h"
#include "handoff/session.h"
#include "machine/machine.h"

namespace zrk::test {

// Attribute bytes as the text colour codes leave them.
inline constexpr std::uint8_t kNormalAttr = attribute_for_code(0);
inline constexpr std::uint8_t kHiddenAttr = attribute_for_code(1);
inline constexpr std::uint8_t kBlinkAttr = attribute_for_code(2);
inline constexpr std::uint8_t kReverseAttr = attribute_for_code(4);
inline constexpr std::uint8_t kReverseBlinkAttr = attribute_for_code(6);

// Feeds a script like the headless frontend and, before the script gets its
// turn, counts every poll and hands it to the test's hook.
class PollingHost : public MachineHost {
public:
    explicit PollingHost(std::vector<ScriptAction> actions);

    void before_read(Machine& machine, InputRead what) override;
    void after_read(Machine& machine, InputRead what, int value) override;
    void buzzer(bool on) override { script_.buzzer(on); }
    void pause(int loop_rounds) override { script_.pause(loop_rounds); }

    // Called at every poll with the number of keyboard polls so far (this
    // one included); it may feed the machine itself.
    std::function<void(Machine&, InputRead, long key_polls)> on_poll;
    // Called after every read with what it read, before the script sees it.
    std::function<void(Machine&, InputRead)> after_poll;
    long key_polls() const { return key_polls_; }

private:
    HeadlessHost script_;
    long key_polls_ = 0;
};

class CompanionFixture : public ::testing::Test {
protected:
    // The text screen is cleared and the third button says "EXIT", as
    // start-up leaves them; the script is empty.
    CompanionFixture();

    // Replaces the input with the actions of a script (one action a line).
    void script(std::string_view text);
    PollingHost& host() { return *host_; }

    // The characters of `count` cells from (col, row), as stored.
    std::string cells(int col, int row, int count) const;
    std::uint8_t attr(int col, int row) const { return machine.ReadCellAttr(col, row); }
    // True when every one of `count` cells from (col, row) has the attribute.
    bool all_attrs(int col, int row, int count, std::uint8_t value) const;
    int pixel(int x, int y) const;

    Machine machine{DriveMap{}, "/tmp"};
    Session s{machine};

private:
    std::unique_ptr<PollingHost> host_;
};

// Runs the call and tells whether it was still waiting for input when the
// script ran out (the success path of a test that the call must not end).
bool waits_for_more_input(const std::function<void()>& call);

}  // namespace zrk::test
