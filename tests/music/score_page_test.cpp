/*
 * Checks the HTML that score_page_html and score_index_html return as text: names and facts are
 * escaped, downloads are carried as base64 data links, an overlong stream is refused, and index
 * links are encoded. Each test builds a small input by hand and searches the result for exact
 * fragments, so even a changed attribute order or entity spelling fails here.
 */
#include "music/score_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/step_stream_builders.h"

namespace zrk::music {
namespace {

using test::bar_of;
using test::voice;

ScorePageInput page_input(const StepStream& steps, const std::string& title) {
    ScorePageInput input;
    input.title = title;
    // The input holds only a pointer, so the stream must outlive it; a temporary stream passed
    // here would leave it dangling.
    input.steps = &steps;
    input.facts = "facts of " + title;
    return input;
}

TEST(ScorePage, NamesAndTextsCannotBreakOutOfThePage) {
    const StepStream steps = test::stream_of(120, {bar_of(4, voice({{25, 32}}), voice({{0, 32}}))});
    ScorePageInput input = page_input(steps, "</script><script>alert(1)</script>\"'&.ZRK");
    input.facts = "</pre><img src=x onerror=alert(1)>";
    input.downloads.push_back({"MIDI", "a\"b.mid", "audio/midi", {1, 2, 3}});
    std::string page;
    std::string error;
    ASSERT_TRUE(score_page_html(input, page, error)) << error;
    // Only the page's own two scripts: the data and the player.
    std::size_t scripts = 0;
    // A closing tag has a slash after the bracket and does not match, so only opening tags are
    // counted.
    for (std::size_t at = page.find("<script"); at != std::string::npos;
         at = page.find("<script", at + 1)) {
        ++scripts;
    }
    EXPECT_EQ(scripts, 2U);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_NE(page.find("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;.ZRK"),
              std::string::npos);
    // The bytes 1, 2, 3 regroup into the six-bit values 0, 16, 8, 3, which base64 writes as AQID.
    EXPECT_NE(page.find("download=\"a&quot;b.mid\" href=\"data:audio/midi;base64,AQID\""),
              std::string::npos);
}

TEST(ScorePage, Base64IsWhatDataLinksCarry) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    // One byte left over gives two pad signs, two bytes give one. The last case has bytes above
    // 0x7F, which would go wrong if they were widened with their sign.
    for (const Case& c :
         {Case{{}, ""}, Case{{'f'}, "Zg=="}, Case{{'f', 'o'}, "Zm8="},
          Case{{'f', 'o', 'o'}, "Zm9v"}, Case{{0xFF, 0xFE, 0x00, 0x3E}, "//4APg=="}}) {
        EXPECT_EQ(base64_of(c.bytes), c.text);
    }
}

TEST(ScorePage, AStreamLongerThanAPageShowsIsRefused) {
    // 3,126 bars of 4 beats: 100,032 steps.
    std::vector<StepBar> bars(3126, bar_of(4, voice({{25, 32}}), voice({{0, 32}})));
    const StepStream steps = test::stream_of(120, std::move(bars));
    std::string page;
    std::string error;
    EXPECT_FALSE(score_page_html(page_input(steps, "LONG.MDC"), page, error));
    EXPECT_NE(error.find("more than a page shows"), std::string::npos) << error;
    EXPECT_TRUE(page.empty());
}

TEST(ScorePage, AnIndexLinksEachPageByAnEncodedName) {
    const std::string index = score_index_html(
        {{"A.ZRK", "A.html", "facts A", {1}}, {"B #2.ZRK", "B #2.html", "facts B", {}}});
    EXPECT_NE(index.find("href=\"A.html\""), std::string::npos);
    // Left as it is, the # would start a fragment and the link would ask for a file named by what
    // stands before it.
    EXPECT_NE(index.find("href=\"B%20%232.html\""), std::string::npos);
    EXPECT_NE(index.find("src=\"data:image/png;base64,AQ==\""), std::string::npos);
    EXPECT_NE(index.find("facts B"), std::string::npos);
}

}  // namespace
}  // namespace zrk::music
