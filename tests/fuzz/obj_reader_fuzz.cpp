// fuzz-deps: kam
// Arbitrary text to the OBJ reader; a scene it accepts has one model whose meshes' indices all
// name their own vertices, with one element of every vertex view per position.
#include "kam_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kam_fuzz::read_bytes(kam::obj_read, kam::obj_free, data, size, 0, [](void *model) {
        const kam::FBX_Scene *scene = static_cast<const kam::FBX_Scene *>(model);
        kam_fuzz::check(scene->models.count == 1);
        for (const kam::FBX_Mesh &mesh : kam::span_of(scene->models.data[0].meshes)) {
            const kam::FBX_Vertices &v = *mesh.vertices;
            const uint64_t n = v.positions.count;
            kam_fuzz::check(n > 0 && v.normals.count == n && v.colors.count == n && v.uvs[0].count == n);
            kam_fuzz::check(mesh.indices.count % 3 == 0);
            for (uint32_t index : kam::span_of(mesh.indices)) kam_fuzz::check(index < n);
        }
    });
    return 0;
}
