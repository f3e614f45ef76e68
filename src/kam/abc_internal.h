// The "ABC" reader's pieces: object search, property lookups, transforms and cameras
// (abc_scene.cpp), and poly meshes (abc_mesh.cpp). Every list of a scene is allocated with
// new[] and freed by abc_free; nothing in a scene refers into the file or the archive.
#pragma once

#include "kam/abc/alembic.h"
#include "fbx_records/fbx_records.h"
#include "kam/kam.h"

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace kam {

// A transform sample: 4 x 4 f64, row-major, row vectors (row 3 is the translation).
using Abc_Matrix = std::array<f64, 16>;
inline constexpr Abc_Matrix ABC_IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Time sampling of the archive -> index of the animation it gives; time samplings 0 and 1 both
// give 0. `count` is the length of every keyframe list (at least 1).
struct Abc_Animation_Map {
    std::unordered_map<const alembic::Time_Sampling *, u64> index;
    u64 count = 1;
};
// The animation index of a property's time sampling (0 when it has none or it is unknown).
u64 abc_animation_index(const Abc_Animation_Map &map, const alembic::Property *property);

// --- lookups ---

void find_all_objects_by_schema(const alembic::Object *object, std::vector<const alembic::Object_Header *> *list,
                                std::string_view schema, u32 depth);
// The named property's data of that kind, or nullptr (missing, another kind, or unread).
const alembic::Compound_Property_Data *find_compound_property(const alembic::Compound_Property_Data *compound,
                                                              std::string_view name);
const alembic::Scalar_Property_Data *find_scalar_property(const alembic::Compound_Property_Data *compound,
                                                          std::string_view name);
const alembic::Array_Property_Data *find_array_property(const alembic::Compound_Property_Data *compound,
                                                        std::string_view name);
// The value of a metadata key; empty when missing.
std::string_view abc_metadata_value(const alembic::Archive_Metadata *metadata, std::string_view key);

// --- transforms ---

// Sample `index` (sample 0 beyond the samples) as 16 f64, from 16 f64 or 16 f32; false and zeros
// when the data is shorter than 64 bytes.
bool read_camera_sample(const alembic::Scalar_Property_Data *core, u64 index, f64 out[16]);
// One matrix per logical sample of the object's ".xform"; each stored sample's operations are
// composed once, and *composed (when given) counts those compositions.
std::vector<Abc_Matrix> read_local_xform(const alembic::Object *object, u64 *composed = nullptr);
std::vector<Abc_Matrix> read_global_xform(const alembic::Object *object);
// Row-major product a · b.
Abc_Matrix abc_multiply(const Abc_Matrix &a, const Abc_Matrix &b);
// Translation, rotation and scale in the system's axes (file (x, y, z) -> (x, -z, y)).
FBX_Transform xform_to_transform(const Abc_Matrix &m, bool camera);
FBX_Transform abc_identity_transform();

// --- records ---

template <class T>
FBX_View<T> abc_alloc_view(u64 count) {
    if (count == 0) return {};
    T *data = new (std::nothrow) T[count]();
    return {data, data ? count : 0};
}
template <class T>
void abc_free_view(FBX_View<T> *view) {
    delete[] view->data;
    *view = {};
}
FBX_String abc_copy_string(std::string_view s);
void abc_free_string(FBX_String *s);

// --- poly meshes ---

// The memory a read's meshes may still take, and words for a refusal.
struct Abc_Mesh_Budget {
    u64 left = 0;            // bytes
    u64 limit = 0;           // bytes, the whole budget
    std::string_view file;   // the file's path
    std::string bound;       // which bound the limit is, in words
};
// The budget of a read of `file` on this machine: that of one volume read (volume_tree_budget).
Abc_Mesh_Budget abc_mesh_budget(std::string_view file);

// The archive's meshes in order. Each mesh's lists are charged to the budget before they are
// made; a mesh they would not fit, or whose lists cannot be allocated, is refused with an error
// line naming the mesh, the file and the budget, and reading goes on with the next.
// An animated mesh has a frame per logical sample up to the last that changes anything (later
// ones show the last frame); frames of samples that read the same stored samples share their
// lists (equal view pointers). Stops at the mesh after a stop request of `ctx`
// (kam::read_stop_requested); null: never.
std::vector<FBX_Mesh> find_all_meshes(const alembic::Archive *archive, const Abc_Animation_Map &map,
                                      Abc_Mesh_Budget *budget, Context *ctx);
void delete_vertices(FBX_Vertices *vertices);
void delete_mesh(FBX_Mesh *mesh);

}  // namespace kam
