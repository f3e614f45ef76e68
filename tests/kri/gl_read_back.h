// Reading GPU data back through the interface: a texture level arrives some frames after its
// download was submitted, a buffer range in the same frame.
#pragma once

#include "kri/kri.h"

#include <gtest/gtest.h>

#include <vector>

namespace kri_test {

// Runs frames until the transfer is no longer pending, at most `max_frames`; returns how many
// ran.
inline int execute_until_done(kri::Context *ctx, kri::Transfer *tr, int max_frames = 16) {
    int frames = 0;
    while (frames < max_frames) {
        EXPECT_TRUE(kri::execute(ctx));
        ++frames;
        if (tr->promise->load() != kri::PROMISE_PENDING) break;
    }
    return frames;
}

// Records a download, runs frames until it completes and returns the bytes.
inline std::vector<kri::u8> read_back(kri::Context *ctx, kri::Resource r, kri::Region region, kri::u64 size) {
    kri::Transfer *tr = kri::queue_download(ctx, r, region, size);
    EXPECT_NE(tr, nullptr);
    if (!tr) return {};
    (void)execute_until_done(ctx, tr);
    EXPECT_EQ(tr->promise->load(), kri::PROMISE_COMPLETED);
    std::vector<kri::u8> out(tr->chunk->data + tr->offset, tr->chunk->data + tr->offset + size);
    kri::promise_release(tr->promise);
    return out;
}

}  // namespace kri_test
