/*
 * Checks that messages logged while no sink is set are held and handed back, in order, by the
 * set_log_sink call that installs one.
 */
#include "core/log.h"

#include <gtest/gtest.h>

namespace {

void collect(void *user, const core::Log_Message &m) { static_cast<std::vector<core::Log_Message> *>(user)->push_back(m); }

TEST(Log, EarlyMessagesAreKeptInOrderUntilASinkTakesThem) {
    // Without a sink, the next two messages are held.
    core::set_log_sink(nullptr, nullptr);
    core::log_info("first %d", 1);
    core::log_warning("second");
    std::vector<core::Log_Message> seen;
    std::vector<core::Log_Message> early = core::set_log_sink(collect, &seen);
    ASSERT_EQ(early.size(), 2u);
    EXPECT_EQ(early[0].text, "first 1");
    // The whole source path: the sink decides how much of it to show.
    EXPECT_TRUE(early[0].file.ends_with("/tests/core/log_test.cpp")) << early[0].file;
    EXPECT_EQ(early[1].level, core::Log_Level::Warning);
    core::log_error("third");
    // Only the third arrives here; the early two were returned, not replayed through collect.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "third");
    EXPECT_GT(seen[0].line, 0u);
    core::set_log_sink(nullptr, nullptr);
    EXPECT_EQ(core::level_header(core::Log_Level::Warning), "WARN : ");
}

}  // namespace
