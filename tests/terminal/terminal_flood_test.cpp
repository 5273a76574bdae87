// A shell that prints without end, on a real console, into a real page session whose page takes
// its messages only when the test says so.

#include "host/page_session.hpp"
#include "terminal/terminal_session.hpp"
#include "terminal/terminal_threads.hpp"
#include "terminal_fixture.hpp"

#include <gtest/gtest.h>

namespace lv::testing {
namespace {

using namespace std::chrono_literals;

struct Taken {
    std::size_t output_bytes = 0;
    std::int64_t last_seq = -1;
    std::vector<Json> others; // every item but "output" messages
};

// Takes every batch that waits, without reporting any handled.
void take_waiting(host::PageSession& session, Taken& taken)
{
    while (auto batch = session.take_batch(1 << 20)) {
        auto items = parse_json(*batch);
        for (const auto& item : *items) {
            if (item["t"] == "c") {
                EXPECT_EQ(item["seq"], taken.last_seq + 1);
                taken.last_seq = item["seq"];
                if (item["m"]["type"] == "output") {
                    taken.output_bytes += item["m"]["data"].get<std::string>().size();
                    continue;
                }
            }
            taken.others.push_back(item);
        }
    }
}

TEST(TerminalFlood, TheShellPrintsOnlyAsFastAsThePageTakesAndClosingDropsWhatItWasNotGiven)
{
    TempFolder folder;
    host::PageSession pages([] {});
    pages.load_committed();
    ASSERT_TRUE(pages.hello("page"));
    auto opened
        = terminal::spawn_terminal(bash_in(folder.path()), 80, 24, pages.channel(*pages.generation_of("page"), 1));
    ASSERT_TRUE(opened) << opened.error().message();
    auto session = std::move(*opened);
    ASSERT_TRUE(terminal::write_terminal(*session->input(), "yes \"$(head -c 2000 /dev/zero | tr '\\0' x)\"\r"));

    // The page takes what waits but never reports it handled: the reader stops at the bound.
    Taken taken;
    ASSERT_TRUE(eventually([&] {
        take_waiting(pages, taken);
        return taken.output_bytes >= host::channel_bound;
    }));
    std::this_thread::sleep_for(300ms);
    take_waiting(pages, taken);
    EXPECT_LE(taken.output_bytes, host::channel_bound + terminal::terminal_read_buffer_size);
    EXPECT_TRUE(taken.others.empty());

    // Once the page has handled it, the shell prints on.
    const std::size_t before = taken.output_bytes;
    pages.batch_delivered();
    ASSERT_TRUE(eventually([&] {
        take_waiting(pages, taken);
        return taken.output_bytes >= before + host::channel_bound / 2;
    }));

    // Closing wakes the waiting reader, drops the output the page was not handed, and still
    // reports the exit; the channel then ends where the exit message is.
    take_waiting(pages, taken);
    pages.batch_delivered();
    std::this_thread::sleep_for(100ms); // the reader fills the channel again
    const std::int64_t last_given = taken.last_seq;
    session.reset();
    ASSERT_TRUE(eventually([&] {
        take_waiting(pages, taken);
        pages.batch_delivered();
        return !taken.others.empty() && taken.others.back()["t"] == "ce";
    }));
    ASSERT_EQ(taken.others.size(), 2u);
    EXPECT_EQ(taken.others[0],
        Json::parse(
            R"({"t":"c","ch":1,"seq":)" + std::to_string(last_given + 1) + R"(,"m":{"type":"exit","code":137}})"));
    EXPECT_EQ(taken.others[1], Json::parse(R"({"t":"ce","ch":1,"last":)" + std::to_string(last_given + 1) + "}"));
}

} // namespace
} // namespace lv::testing
