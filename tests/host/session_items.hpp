#pragma once
// Helpers of the host tests: what a page session has queued for its page.

#include "host/page_session.hpp"
#include "util/json.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace lv::host {

// Every item queued so far, in order, taken from the session's batches.
inline std::vector<Json> drain_items(PageSession& session)
{
    std::vector<Json> items;
    while (auto batch = session.take_batch(1 << 20)) {
        auto parsed = parse_json(*batch);
        EXPECT_TRUE(parsed && parsed->is_array());
        if (!parsed || !parsed->is_array()) break;
        for (auto& item : *parsed)
            items.push_back(item);
    }
    return items;
}

} // namespace lv::host
