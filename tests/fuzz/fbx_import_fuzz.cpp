// fuzz-deps: context
// Runs the whole import over a memory stream with every option and a budget for its bakes: any
// input ends in a scene, whose views must be readable to their ends, or in null after at least
// one error line.
#include "context/context.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Memory {
    const std::uint8_t *data;
    std::size_t size;
};

std::uint64_t read_at(void *user, void *buffer, std::uint64_t n, std::uint64_t at) {
    const Memory *m = static_cast<const Memory *>(user);
    if (at >= m->size) return 0;
    n = std::min<std::uint64_t>(n, m->size - at);
    std::memcpy(buffer, m->data + at, n);
    return n;
}
std::uint64_t write_at(void *, const void *, std::uint64_t, std::uint64_t) { return 0; }
std::uint64_t size_of(void *user) { return static_cast<const Memory *>(user)->size; }

int errors = 0;
void log(void *, std::int32_t level, const FBX_Log_Location *, const kam::FBX_String *) { errors += level == 0; }

// A host's budget for the bakes, so that a small input that declares a long take is refused
// instead of taking the fuzzer's memory: 256 MB an import.
std::uint64_t charged = 0;
bool reserve_memory(void *, std::uint64_t bytes) {
    constexpr std::uint64_t budget = std::uint64_t(256) << 20;
    if (bytes > budget - charged) return false;
    charged += bytes;
    return true;
}

volatile float sink;
template <typename T>
void touch(kam::FBX_View<T> v) {
    if (v.count) sink = sink + float(sizeof(v.data[v.count - 1]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Memory m{data, size};
    const FBX_Stream_Table stream{read_at, write_at, size_of};
    const FBX_Log_Table log_table{log, nullptr, reserve_memory};
    errors = 0;
    for (std::uint64_t options : {std::uint64_t(0x7df), std::uint64_t(0xfff)}) {
        charged = 0;
        kam::FBX_Scene *scene = fbx_shim_import(&log_table, nullptr, &stream, &m, options);
        if (!scene) {
            if (errors == 0) std::abort();
            continue;
        }
        for (const kam::FBX_Model &model : kam::span_of(scene->models))
            for (const kam::FBX_Mesh &mesh : kam::span_of(model.meshes)) {
                const std::uint64_t n = mesh.vertices->positions.count;
                for (std::uint32_t i : kam::span_of(mesh.indices))
                    if (i >= n) std::abort();
                touch(mesh.vertices->normals);
                touch(mesh.vertices->bone_weights);
                for (const kam::FBX_Vertex_Animation &a : kam::span_of(mesh.vertex_animations)) touch(a.frames);
            }
        // Every animation record's take (a skeleton's, a mesh's, a light's, a camera's) is sampled
        // when asked: the first and the last frame, after the scene is gone (the take outlives it).
        struct Opened {
            FBX_Take *take;
            std::uint64_t frames, width;
        };
        std::vector<Opened> takes;
        const auto open = [&](kam::FBX_View<kam::FBX_Keyframe_Animation> records, std::uint64_t width) {
            for (const kam::FBX_Keyframe_Animation &a : kam::span_of(records)) {
                Opened o{nullptr, 0, 0};
                o.take = fbx_shim_take_open(&a, nullptr, &o.frames, &o.width, nullptr);
                if (o.take && o.width != width) std::abort();
                takes.push_back(o);
            }
        };
        for (const kam::FBX_Model &model : kam::span_of(scene->models)) {
            for (const kam::FBX_Mesh &mesh : kam::span_of(model.meshes)) open(mesh.keyframe_animations, 1);
            if (model.skeleton) open(model.skeleton->animations, model.skeleton->bones.count);
        }
        // So is a mesh's vertex animation: every corner's position, where its attributes come
        // from (a vertex of the mesh) and the reach of its positions.
        struct Opened_Vertices {
            FBX_Take *take;
            std::uint64_t frames, corners;
        };
        std::vector<Opened_Vertices> vertex_takes;
        for (const kam::FBX_Model &model : kam::span_of(scene->models))
            for (const kam::FBX_Mesh &mesh : kam::span_of(model.meshes))
                for (const kam::FBX_Vertex_Animation &a : kam::span_of(mesh.vertex_animations)) {
                    Opened_Vertices o{nullptr, 0, 0};
                    o.take = fbx_shim_take_open(&a, nullptr, &o.frames, &o.corners, nullptr);
                    if (!o.take) continue;
                    if (o.corners != mesh.indices.count) std::abort();
                    std::vector<std::uint32_t> sources(o.corners);
                    if (!fbx_shim_take_sources(o.take, sources.data(), o.corners)) std::abort();
                    for (std::uint32_t v : sources)
                        if (v >= mesh.vertices->positions.count) std::abort();
                    vertex_takes.push_back(o);
                }
        for (const kam::FBX_Light &l : kam::span_of(scene->lights)) open(l.animations, 1);
        for (const kam::FBX_Camera &c : kam::span_of(scene->cameras)) open(c.animations, 2);
        fbx_shim_free(scene);
        for (const Opened &o : takes) {
            std::vector<kam::FBX_Transform> out(o.width);
            for (std::uint64_t m : {std::uint64_t(0), o.frames - 1})
                if (o.take && o.frames &&
                    !fbx_shim_take_sample(o.take, m, out.data(), o.width, sizeof(kam::FBX_Transform)))
                    std::abort();
            fbx_shim_take_close(o.take);
        }
        for (const Opened_Vertices &o : vertex_takes) {
            std::vector<kam::FBX_Vector> out(o.corners), lo(o.corners), hi(o.corners);
            if (!fbx_shim_take_reach(o.take, lo.data(), hi.data(), o.corners)) std::abort();
            for (std::uint64_t m : {std::uint64_t(0), o.frames - 1})
                if (o.frames && !fbx_shim_take_sample(o.take, m, out.data(), o.corners, sizeof(kam::FBX_Vector)))
                    std::abort();
            fbx_shim_take_close(o.take);
        }
    }
    return 0;
}
