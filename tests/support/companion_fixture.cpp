/*
 * Connects a test's script and hooks to a machine. Each poll passes through PollingHost, which
 * runs the test's hook first and then the headless script, so a hook can act before the script
 * does. The fixture owns the current host and offers reads of cells, attributes and pixels for
 * checking the result.
 */
#include "support/companion_fixture.h"

#include "machine/program_end.h"

namespace zrk::test {

PollingHost::PollingHost(std::vector<ScriptAction> actions) : script_(std::move(actions), "/tmp") {}

void PollingHost::before_read(Machine& machine, InputRead what) {
    if (what == InputRead::kKey) ++key_polls_;
    if (on_poll) on_poll(machine, what, key_polls_);
    script_.before_read(machine, what);
}

void PollingHost::after_read(Machine& machine, InputRead what, int value) {
    if (after_poll) after_poll(machine, what);
    script_.after_read(machine, what, value);
}

CompanionFixture::CompanionFixture() {
    machine.ClearText();
    s.IND = "EXIT";
    script("");
}

void CompanionFixture::script(std::string_view text) {
    std::vector<ScriptAction> actions;
    std::string error;
    if (!parse_script(text, actions, error)) ADD_FAILURE() << "bad test script: " << error;
    // The new host starts with no hooks and a poll count of zero, so a test sets its hooks after
    // calling this. The assignment destroys the earlier host, so the new one is attached at once.
    host_ = std::make_unique<PollingHost>(std::move(actions));
    machine.attach_host(host_.get());
}

std::string CompanionFixture::cells(int col, int row, int count) const {
    std::string out;
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<char>(machine.ReadCellChar(col + i, row)));
    return out;
}

bool CompanionFixture::all_attrs(int col, int row, int count, std::uint8_t value) const {
    for (int i = 0; i < count; ++i) {
        if (machine.ReadCellAttr(col + i, row) != value) return false;
    }
    return true;
}

int CompanionFixture::pixel(int x, int y) const {
    return machine.graphics().pixel(machine.graphics().active_page(), x, y);
}

bool waits_for_more_input(const std::function<void()>& call) {
    try {
        call();
    } catch (const ProgramEnd& end) {
        // Another kind of program end gives false, just as a normal return does.
        return end.kind == ProgramEnd::Kind::kNoMoreInput;
    }
    return false;
}

}  // namespace zrk::test
