// The "ABC" reader's pieces: object search, property lookups, transforms and cameras
// (abc_scene.cpp), and poly meshes (abc_mesh.cpp). Every list of a scene is allocated with
// new[] and freed by abc_free; nothing in a scene refers into the file or the archive.
#pragma once

#include "kam/abc/alembic.h"
#include "fbx_records/fbx_records.h"
#include "kam/kam.h"

#include <algorithm>
#include <array>
#include <memory>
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

// --- one read ---

struct Abc_Xform_Track;
// A global transform the read keeps for the objects below its object, and what it charged.
struct Abc_Kept_Track {
    std::shared_ptr<Abc_Xform_Track> track;
    u64 bytes = 0;
};

// What one read carries through its procedures: the stop, the budget and the file's name.
// Every loop whose trip count comes from the file asks for the stop (read_stop_due) and gives
// up when it is asked, setting `stopped`.
struct Abc_Read {
    Context *ctx = nullptr;           // whose stop is asked; null: never
    Budget_Charge *charge = nullptr;  // what the scene holds, charged before it is made; null: no budget
    std::string_view file;            // the file's path, for refusals
    bool stopped = false;             // a loop gave up for the stop
    bool failed = false;              // a step gave up: for the stop, or for a refusal
    std::string refusal;              // the first refusal for memory, in words ("its 10 frames need ...")
    // The still global transform (one sample, or none: `samples` 0) of each object with a parent
    // and children asked so far, so that the meshes and cameras below one long chain compose it
    // once; charged to `still_charge` until abc_read_fini. `local_reads` counts the objects' own
    // transforms read.
    std::unordered_map<const alembic::Object *, std::pair<u64, Abc_Matrix>> still_globals;
    Budget_Charge still_charge{};
    // The animated global transform of each such object, kept from when it is composed until
    // its last child has composed its own (objects are read from the top, each before the
    // objects below it), charged to `animated_charge` before it is kept, so that the objects
    // below one long animated chain compose it once and a chain holds a few tracks at a time.
    std::unordered_map<const alembic::Object *, Abc_Kept_Track> animated_globals;
    Budget_Charge animated_charge{};
    u64 local_reads = 0;
};
// Gives back what the read's cache holds (find_all_meshes, the read's last user, ends with it).
void abc_read_fini(Abc_Read *read);
// The stop, asked at item 0 and every READ_STOP_STRIDE items; sets read->stopped.
bool abc_stop_due(Abc_Read *read, u64 item);
// Charges scratch (given back by charge_release of `scratch`, whose budget it takes from the
// read); false when it does not fit, with the read's refusal set from `what` ("its plan of 10
// samples") when none is set yet.
bool abc_charge_scratch(Abc_Read *read, Budget_Charge *scratch, u64 bytes, std::string_view what);

// --- transforms ---

// Sample `index` (sample 0 beyond the samples) as 16 f64, from 16 f64 or 16 f32; false and zeros
// when the data is shorter than 64 bytes.
bool read_camera_sample(const alembic::Scalar_Property_Data *core, u64 index, f64 out[16]);
// The matrix of every logical sample of a transform, each distinct matrix held once: logical
// sample i shows matrices[at[i]], and samples past the end of `at` (after the last change)
// show its last entry. `samples` is the number of logical samples declared. Empty: no
// transform sample.
struct Abc_Xform_Track {
    std::vector<Abc_Matrix> matrices;
    std::vector<u32> at;
    u64 samples = 0;
    bool empty() const { return samples == 0; }
    const Abc_Matrix &operator[](u64 i) const { return matrices[at[std::min<u64>(i, at.size() - 1)]]; }
    // The logical samples that need a frame of their own: up to the last change.
    u64 frames() const { return at.size(); }
};
// The object's ".xform": each stored pair of operations and values is composed once (*composed,
// when given, counts those compositions), and logical samples that read the same stored bytes
// share its matrix. `read` (may be null) gives the stop and the budget of the track's scratch,
// which the caller holds in `scratch` until the track is freed; an empty track on a stop or a
// refusal.
Abc_Xform_Track read_local_xform(const alembic::Object *object, u64 *composed = nullptr, Abc_Read *read = nullptr,
                                 Budget_Charge *scratch = nullptr);
// The object's transform composed with its ancestors'; with a read, that of an object with
// children is kept in the read's caches and found there again (Abc_Read::still_globals,
// animated_globals), so that the objects below it cost their own composition, not the chain's.
Abc_Xform_Track read_global_xform(const alembic::Object *object, Abc_Read *read = nullptr,
                                  Budget_Charge *scratch = nullptr);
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

// The archive's meshes in order. Each mesh's lists are charged to the read's budget before they
// are made; a mesh they would not fit, or whose lists cannot be allocated, is refused with an
// error line naming the mesh, the file and the figure that passed the bound, and reading goes on
// with the next. An animated mesh has a frame per logical sample up to the last that changes
// anything (later ones show the last frame); frames of samples that read the same stored data
// (equal bytes, wherever and however often they are stored) share their lists (equal view
// pointers), and each distinct frame is triangulated once. Gives up at a stop request.
std::vector<FBX_Mesh> find_all_meshes(const alembic::Archive *archive, const Abc_Animation_Map &map,
                                      Abc_Read *read);
void delete_vertices(FBX_Vertices *vertices);
void delete_mesh(FBX_Mesh *mesh);

}  // namespace kam
