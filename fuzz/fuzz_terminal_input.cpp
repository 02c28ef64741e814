// Feeds the input to the terminal byte parser one byte at a time, taking
// what is held as typed whenever a byte of the input's first byte's value
// goes by (the escape delay running out). Events must be well formed, and a
// few plain characters after any input leave nothing held.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frontends/terminal/terminal_input_parser.h"
#include "fuzz_check.h"

namespace {

using zrk::TerminalEvent;

void check_events(const std::vector<TerminalEvent>& events) {
    for (const TerminalEvent& e : events) {
        switch (e.kind) {
            case TerminalEvent::Kind::kKey:
                ZRK_FUZZ_CHECK(e.button == 0 && e.col == 0 && e.row == 0);
                break;
            case TerminalEvent::Kind::kMouseMove:
                ZRK_FUZZ_CHECK(e.button == 0 && e.col >= 0 && e.row >= 0);
                break;
            case TerminalEvent::Kind::kMousePress:
            case TerminalEvent::Kind::kMouseRelease:
                ZRK_FUZZ_CHECK((e.button == 1 || e.button == 2) && e.col >= 0 && e.row >= 0);
                break;
            case TerminalEvent::Kind::kPointerKey:
                // A pointer key is no key of the machine and no mouse event.
                ZRK_FUZZ_CHECK(e.key == 0 && e.button == 0 && e.col == 0 && e.row == 0);
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flush_mark = data[0];
    zrk::TerminalInputParser parser;
    std::vector<TerminalEvent> events;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == flush_mark) {
            parser.flush(events);
            ZRK_FUZZ_CHECK(!parser.pending());
        } else {
            parser.feed(data[i], events);
        }
    }
    check_events(events);

    // The longest thing the parser waits for is the three bytes of an old
    // mouse report, so four plain letters end whatever it holds.
    events.clear();
    for (int i = 0; i < 4; ++i) parser.feed('a', events);
    ZRK_FUZZ_CHECK(!parser.pending());
    check_events(events);
    ZRK_FUZZ_CHECK(!events.empty() && events.back().kind == TerminalEvent::Kind::kKey &&
                   events.back().key == 'a');

    parser.flush(events);
    ZRK_FUZZ_CHECK(!parser.pending());
    return 0;
}
