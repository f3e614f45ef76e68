// fuzz-deps: kam
// Feeds arbitrary bytes to the "ABC" row of the reader registry over a stream of the memory
// mount: the content test, then the read. A scene that comes back must hold only lists of the
// sizes it claims (every element is read), and is freed again.
#include "fbx_records/fbx_records.h"
#include "kam/kam.h"
#include "fuzz_support.h"

#include "core/log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace kam;

using fuzz_support::check;
using fuzz_support::file_system;

const Reader *abc_row() {
    for (const Reader &r : builtin_readers()) {
        if (r.name == "ABC") return &r;
    }
    std::abort();
}

f32 sink = 0;
template <class T>
void touch(FBX_View<T> v) {
    for (const T &x : span_of(v)) {
        u8 b[sizeof(T)];
        std::memcpy(b, &x, sizeof(T));
        sink += b[0];
    }
}
void touch_vertices(const FBX_Vertices &v) {
    touch(v.positions);
    touch(v.normals);
    touch(v.colors);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kio::Context *fs = file_system();
    const Reader *row = abc_row();
    std::string path;
    check(kio::link_memory_file(fs, {data, size}, true, &path));
    kio::Stream *stream = nullptr;
    check(kio::stream_open_file(fs, path, kio::Stream_Flag::READ | kio::Stream_Flag::CACHED, kio::Cache_Policy{},
                                &stream));
    // The read runs also when the test refuses, as a read chosen by name does.
    (void)row->test(nullptr, stream);
    kio::stream_set_position(stream, 0);
    void *model = nullptr;
    if (row->read(nullptr, stream, 0, &model)) {
        const auto *scene = static_cast<const FBX_Scene *>(model);
        check(scene->models.count == 1);
        for (const FBX_Mesh &m : span_of(scene->models.data[0].meshes)) {
            touch(m.indices);
            for (const FBX_Keyframe_Animation &k : span_of(m.keyframe_animations)) touch(k.frames);
            for (const FBX_Vertex_Animation &a : span_of(m.vertex_animations)) {
                for (const FBX_Vertices &v : span_of(a.frames)) touch_vertices(v);
            }
            if (m.vertices) touch_vertices(*m.vertices);
            // Indices of an indexed mesh point at its vertices.
            for (u32 i : span_of(m.indices)) check(m.vertices && i < m.vertices->positions.count);
        }
        for (const FBX_Camera &c : span_of(scene->cameras)) {
            for (const FBX_Keyframe_Animation &k : span_of(c.animations)) touch(k.frames);
        }
        touch(scene->animations);
        row->free(nullptr, model);
    } else {
        check(model == nullptr);
    }
    kio::stream_close(stream);
    return 0;
}
