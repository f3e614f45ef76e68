// Shared pieces of the "ABC" reader's tests: log lines captured from any thread, an archive
// loaded from bytes, meshes found by name, and four-component comparisons.
#pragma once

#include "kam/abc_internal.h"
#include "kam_test.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace abc_test {

using core::f32;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

using kam_test::Log_Capture;

// Keeps the bytes for as long as the archive loaded from them: the destructor's body destroys the
// archive before the members go.
struct Loaded_Archive {
    std::vector<u8> bytes;
    alembic::Archive a;
    // A failed load is only recorded here, so check it before calling child(), which goes through
    // a.root unchecked.
    alembic::Error error = alembic::Error::None;
    explicit Loaded_Archive(std::vector<u8> b) : bytes(std::move(b)) {
        // Reads the member, since b has been moved from by now.
        error = alembic::load_ogawa_archive_from_data(&a, bytes);
    }
    ~Loaded_Archive() { alembic::archive_destroy(&a); }
    const alembic::Object *child(usize i) const { return a.root->children[i].object; }
    const alembic::Object *child(std::string_view name) const {
        // The map yields an index into the root's children, or null for an unknown name.
        const u32 *i = alembic::name_map_find(a.root->child_map, name);
        return i ? a.root->children[*i].object : nullptr;
    }
};

inline const kam::FBX_Mesh *mesh_named(const kam::FBX_Scene *scene, std::string_view name) {
    // Null also stands for a scene without exactly one model, not just for a missing name.
    if (!scene || scene->models.count != 1) return nullptr;
    for (const kam::FBX_Mesh &m : kam::span_of(scene->models.data[0].meshes)) {
        if (kam::string_of(m.name) == name) return &m;
    }
    return nullptr;
}

inline void expect_near4(const kam::FBX_Vector &got, std::array<f32, 4> want, const std::string &what) {
    for (int i = 0; i < 4; i++) EXPECT_NEAR(got.v[i], want[i], 1e-5) << what << " component " << i;
}

// The scene's animations, one row each, in order.
struct Animation_Row {
    const char *name;
    f32 rate;
    u32 count;
    f32 beg, end;
};
inline void expect_animations(const kam::FBX_Scene *scene, std::span<const Animation_Row> rows) {
    // A failed ASSERT leaves this helper only; the calling test runs on.
    ASSERT_NE(scene, nullptr);
    // Equal counts keep the shared index below within both arrays.
    ASSERT_EQ(scene->animations.count, rows.size());
    for (usize i = 0; i < rows.size(); i++) {
        const kam::FBX_Animation &a = scene->animations.data[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(kam::string_of(a.name), rows[i].name);
        EXPECT_FLOAT_EQ(a.frame_rate, rows[i].rate);
        EXPECT_EQ(a.frame_count, rows[i].count);
        EXPECT_FLOAT_EQ(a.time_range.beg, rows[i].beg);
        EXPECT_FLOAT_EQ(a.time_range.end, rows[i].end);
        // Duration has no column of its own: beg 0.5 and end 2 require 1.5.
        EXPECT_FLOAT_EQ(a.duration, rows[i].end - rows[i].beg);
    }
}

}  // namespace abc_test
