// The object graph of an FBX document and what the import and export ask of it: objects by id
// with their OO/OP connections, Properties70 values over the Definitions templates, the node
// tree with its attributes (mesh, camera, light, null, skeleton), global settings, local and
// global transforms at a time (pivots, offsets, pre/post rotation, rotation order, geometric
// transform), animation stacks, layers, curve nodes and curves (constant, linear and cubic
// keys), time modes, meshes with their layer elements, bad-polygon removal, triangulation,
// normal generation, skins with clusters, and blend shapes. A vertex cache is never present.
#pragma once

#include "context/fbx_document.h"

#include <array>
#include <optional>
#include <span>
#include <unordered_map>

namespace context {

using Vec3 = std::array<f64, 3>;
using Mat4 = std::array<f64, 16>;  // column-major, for column vectors

// FBX time: 46186158000 ticks per second.
inline constexpr i64 ticks_per_second = 46186158000;
inline f64 seconds_of(i64 ticks) { return f64(ticks) / f64(ticks_per_second); }
inline i64 ticks_of(f64 seconds) { return i64(seconds * f64(ticks_per_second) + (seconds < 0 ? -0.5 : 0.5)); }

enum class Attribute_Type : i32 { Unknown = 0, Null = 1, Skeleton = 3, Mesh = 4, Camera = 7, Light = 10 };

struct Mesh;
struct Object;

// "P" elements by name.
using Property_Index = std::unordered_map<std::string_view, const Element *>;

struct Link {
    Object *object = nullptr;
    std::string_view property;  // OP connections only
};

struct Object {
    i64 id = 0;
    std::string_view kind;       // element name: "Model", "Geometry", "NodeAttribute", ...
    std::string name;            // the name without its class part
    std::string_view sub_class;  // "Mesh", "Camera", "Skin", "Cluster", ...
    const Document *document = nullptr;
    const Element *element = nullptr;
    const Element *properties = nullptr;  // its Properties70
    const Element *defaults = nullptr;    // the Properties70 of its Definitions template
    // Its own "P" elements by name, and its template's (one index for every object of that
    // template, Scene::template_indexes), both built with the graph.
    Property_Index property_index;
    const Property_Index *default_index = nullptr;
    std::vector<Link> children, parents;  // OO: objects connected to this one, and to which it is connected
    std::vector<Link> op_children, op_parents;
    // Nodes ("Model" objects and the root): the tree and the attributes.
    Object *parent = nullptr;
    std::vector<Object *> nodes;
    std::vector<Object *> attributes;
    Mesh *mesh = nullptr;  // geometry objects of sub-class "Mesh"
};

// One layer element, mapping and reference modes with their numbers: mapping 0 none, 1 by
// control point, 2 by polygon vertex, 3 by polygon, 4 by edge, 5 all same; reference 0 direct,
// 1 index, 2 index to direct.
struct Layer_Element {
    i32 mapping = 0;
    i32 reference = 0;
    u32 stride = 3;
    std::vector<f64> direct;
    std::vector<i32> index;
    std::string name;
    // The element for a control point `cp` and corner `c`; false for an unsupported mode or an
    // out-of-range index.
    bool lookup(i32 cp, i64 c, f64 *out) const;
};

struct Mesh {
    Object *geometry = nullptr;
    std::vector<Vec3> points;     // control points
    std::vector<i32> corners;     // control point per polygon corner
    std::vector<u32> polygon_at;  // first corner of each polygon, then the corner count
    std::vector<Layer_Element> normals, colors, tangents, binormals, uvs;
    bool malformed = false;  // the control points or polygons could not be read

    u64 polygon_count() const { return polygon_at.empty() ? 0 : polygon_at.size() - 1; }
    u32 polygon_size(u64 p) const { return polygon_at[p + 1] - polygon_at[p]; }
    bool is_triangle_mesh() const;
};

struct Anim_Curve {
    std::vector<i64> times;
    std::vector<f64> values;
    std::vector<i32> interpolation;           // 2 constant, 4 linear, 8 cubic per key
    std::vector<std::array<f64, 2>> slopes;  // right slope and next left slope per key (per second)
    f64 evaluate(i64 t) const;
};
// The least and the greatest value the curve takes from t0 to t1 (t0 <= t1), widened by a few
// units of rounding so that evaluate at any time between them falls within.
void curve_span(const Anim_Curve &c, i64 t0, i64 t1, f64 *lo, f64 *hi);

struct Global_Settings {
    i32 up_axis = 1, up_sign = 1, front_axis = 2, front_sign = 1, coord_axis = 0, coord_sign = 1;
    f64 unit_scale = 1;  // centimetres per unit
    i32 time_mode = 0;
    f64 custom_frame_rate = -1;
    i64 span_start = 0, span_stop = 0;
};

// A file's number as an i32 (mode codes, axes): out-of-range values and NaN become `fallback`.
i32 to_i32(f64 v, i32 fallback = 0);

// Frames per second of an FBX time mode; 0 for the custom mode (14) and unknown modes.
f64 time_mode_rate(i32 mode);

struct Scene {
    Document document;
    std::vector<std::unique_ptr<Object>> objects;
    std::unordered_map<i64, Object *> by_id;
    Object root;
    Global_Settings settings;
    std::vector<Object *> stacks;  // in the file's order
    i64 current_stack = -1;
    Mat4 axis_conversion{};  // applied above the root
    std::vector<std::unique_ptr<Mesh>> meshes;
    std::unordered_map<const Element *, Anim_Curve> curves;
    // The index of each template's Properties70 that an object uses.
    std::unordered_map<const Element *, Property_Index> template_indexes;
    // The static pose's global transform of each node asked so far, with its own Lcl Scaling
    // (what its children inherit), so that each node's is composed once however many nodes below
    // it ask; `static_compositions` counts the compositions made. Cleared when the axes change.
    mutable std::unordered_map<const Object *, std::pair<Mat4, Vec3>> static_globals;
    mutable u64 static_compositions = 0;
};

// Builds the graph over a parsed document; dangling or looping connections are skipped with a
// warning each. False for a document without the parts every scene has, or whose node tree is
// deeper than `max_node_depth` levels (a limit, not damage: *passed_limit is set then), and
// false with read_stopped_reason when `stop` (asked per object, connection and array element)
// ended the read.
inline constexpr i32 max_node_depth = 1000;
//
// What load_scene builds is known from the document's records before it is built, by a
// Scene_Outline told of them (a binary file's outline pass, or outline_document over an ASCII
// file's document): per record the most the build allocates beyond the document (eight bytes
// per array value for what it converts, the lists its meshes keep of their points and corners,
// per curve its record and per key its value, interpolation and slopes, per object its record,
// name and indices, per connection its links and place in the tree, per property its index
// entry, and the warnings it may give), and from the objects' ids and the connections the depth
// of the node tree, refused past `max_node_depth` before any object is made. load_scene tells
// one itself for a document that no outline was checked for.
struct Scene_Outline {
    // Asked for what the outline's own lists take as they grow; null: nothing is charged.
    bool (*reserve)(void *user, u64 bytes) = nullptr;
    void *reserve_user = nullptr;
    std::vector<std::pair<i64, bool>> objects;  // each object's id and whether it is a Model, in the file's order
    std::vector<std::pair<i64, i64>> links;     // each OO connection's child and parent ids, in the file's order
    u32 section = 0;                            // the top-level record told last: 1 the first Objects, 2 the first Connections
    bool objects_seen = false, connections_seen = false;
    u64 refused_bytes = 0;  // the charge `reserve` refused, 0 for none
};
Record_Outline scene_outline(Scene_Outline *outline);
[[nodiscard]] bool load_scene(Document document, Scene *scene, std::string *reason, std::vector<std::string> *warnings,
                              bool *passed_limit = nullptr, const Stop_Check &stop = {});

// The axis system conversion: every global transform is multiplied on the left by the change
// of basis from the file's axes to up +Z, front -Y, right-handed (identity when they agree).
void convert_axes_to_z_up(Scene *scene);

// --- properties ---

// The Properties70 "P" element of `name` on the object or its template; null when neither has it.
const Element *find_property(const Object &o, std::string_view name);
f64 property_number(const Object &o, std::string_view name, f64 fallback, usize component = 0);
Vec3 property_vec3(const Object &o, std::string_view name, Vec3 fallback);
std::string_view property_text(const Object &o, std::string_view name);
// The first property of a child element (such as a geometry's "Vertices"); null when absent.
const Property *element_value(const Element &e, const Document &doc, std::string_view child);

// --- animation ---

void set_current_stack(Scene *scene, i64 index);
// The animated value of channel `component` of a property at `t`, or its static value when no
// curve of the current stack drives it (`t` empty: the static value).
f64 evaluate_property(const Scene &scene, const Object &o, std::string_view name, usize component, f64 fallback,
                      std::optional<i64> t);
// The curve of the current stack that drives channel `component` of a property; null for none.
const Anim_Curve *property_curve(const Scene &scene, const Object &o, std::string_view name, usize component);
// The three channels of a vector property at once.
Vec3 evaluate_vec3(const Scene &scene, const Object &o, std::string_view name, Vec3 fallback, std::optional<i64> t);
// The current stack's local span (LocalStart/LocalStop); false without a stack or span.
bool current_stack_span(const Scene &scene, i64 *start, i64 *stop);
// Every curve reachable from a stack: layers, curve nodes with channels, curves.
std::vector<const Anim_Curve *> stack_curves(const Scene &scene, const Object &stack);

// --- transforms ---

Mat4 mat4_identity();
Mat4 mat4_mul(const Mat4 &a, const Mat4 &b);
Mat4 mat4_inverse(const Mat4 &m);
Mat4 mat4_from_array(const std::vector<f64> &v);  // 16 values column by column
Mat4 euler_matrix(Vec3 degrees, i32 order);
Mat4 translation_matrix(Vec3 t);
Mat4 scaling_matrix(Vec3 s);
// The node's local and global transforms at `t` (empty: the static pose, composed once per
// node: Scene::static_globals).
Mat4 local_transform(const Scene &scene, const Object &node, std::optional<i64> t);
Mat4 global_transform(const Scene &scene, const Object &node, std::optional<i64> t);
Mat4 geometric_transform(const Object &node);

// --- sampled transforms ---

// A curve evaluated at times that mostly grow: each evaluation goes on from the key the last one
// found (a time before that key searches again), giving what Anim_Curve::evaluate gives.
struct Curve_Cursor {
    const Anim_Curve *curve = nullptr;
    usize key = 0;
};
f64 evaluate_cursor(Curve_Cursor *cursor, i64 t);

// The channels of a local transform, in the order they compose.
enum class Local_Channel : u32 {
    Translation, Rotation_Offset, Rotation_Pivot, Pre_Rotation, Rotation, Post_Rotation,
    Scaling_Offset, Scaling_Pivot, Scaling, Count
};
inline constexpr usize local_channel_count = usize(Local_Channel::Count);

struct Sampled_Channel {
    Vec3 value{};             // the static value, its animated components at the last time sampled
    Curve_Cursor curves[3];   // per component; no curve: the static value stays
};

struct Sampled_Node {
    const Object *node = nullptr;
    i64 parent = -1;             // entry of the parent; -1: a child of the root
    i32 order = 0;               // RotationOrder
    i32 inherit_type = 1;        // InheritType
    bool animated = false;       // a curve of the current stack drives one of its channels
    bool moves = false;          // it or an ancestor is animated: its global changes with time
    Sampled_Channel channels[local_channel_count];
    Mat4 local{}, global{};      // at the last time sampled
};

// The global transforms of a few nodes at frame after frame of the current stack. The nodes and
// their ancestors are listed once, parents first, with the curves that drive them; each time
// sampled composes every node that moves once, from its parent's global transform, so a frame
// costs the nodes, not the nodes times their depth. Static nodes are composed at the first
// time only. The results equal global_transform's at the same time.
struct Transform_Sampler {
    Mat4 axis_conversion{};           // the scene's: the parent of the root's children
    std::vector<Sampled_Node> nodes;  // parents first
    std::vector<usize> wanted;        // the entry of each node asked for, in the order asked
    bool sampled = false;             // a time has been sampled: the static entries are made
    u64 compositions = 0;             // global transforms composed from a parent's (for tests)
    u64 curve_evaluations = 0;        // curve components evaluated (for tests)
};
// Lists the nodes (none may be the root) for the scene's current stack.
void begin_transform_sampler(Transform_Sampler *sampler, const Scene &scene, std::span<const Object *const> nodes);
// The global transforms at `t`; read them with sampled_global.
void sample_transforms(Transform_Sampler *sampler, i64 t);
inline const Mat4 &sampled_global(const Transform_Sampler &sampler, usize k) {
    return sampler.nodes[sampler.wanted[k]].global;
}
// Translation, rotation quaternion (x, y, z, w) and scale of an affine matrix.
void decompose(const Mat4 &m, Vec3 *translation, std::array<f64, 4> *rotation, Vec3 *scale);

// --- nodes and attributes ---

Attribute_Type attribute_type(const Object &attribute);
// The node's visibility (its "Visibility" property, 1 when absent).
f64 node_visibility(const Object &node);

// --- meshes ---

// The three below ask `stop` per polygon (for its corners) and give up when it says so, the
// mesh then left part-way: stop(0) tells a stop from a failure.
// Removes polygons with fewer than three corners or corners outside the control points;
// -1 when the mesh cannot be read at all, else the number removed.
i64 remove_bad_polygons(Mesh *mesh, const Stop_Check &stop = {});
// Splits every polygon into triangles (ear clipping in the polygon's plane, so concave
// polygons stay inside their outline; polygons of more than `max_clipped_corners` corners are
// fanned, as clipping grows with the cube of the corner count); per-corner layer elements
// follow their corners.
inline constexpr u32 max_clipped_corners = 4096;
[[nodiscard]] bool triangulate(Mesh *mesh, const Stop_Check &stop = {});
// Replaces the normals by ones generated from the polygons around each control point
// (counter-clockwise winding faces outward), one per control point: what every polygon vertex
// of that point reads.
[[nodiscard]] bool generate_normals(Mesh *mesh, const Stop_Check &stop = {});

// --- deformers ---

struct Cluster {
    Object *object = nullptr;
    Object *link = nullptr;
    std::vector<i32> indices;
    std::vector<f64> weights;
    Mat4 transform = mat4_identity(), transform_link = mat4_identity();
    std::string_view link_mode;  // "Normalize", "Additive", "TotalOne"
};
struct Skin {
    Object *object = nullptr;
    std::string_view skinning_type;  // "Linear", "Rigid", "DualQuaternion", "Blend"
    std::vector<Cluster> clusters;
};
std::vector<Skin> mesh_skins(const Scene &scene, const Mesh &mesh);

// What a channel's last target shape moves, as the file lists it: the control points (rising,
// each once, those past the mesh's left out) and their target positions, each the control point
// plus the deltas the shape gives it.
struct Shape_Channel {
    Object *channel = nullptr;
    std::vector<u32> points;
    std::vector<Vec3> targets;
};
// The blend shape channels with target shapes of a mesh, over all its blend shape deformers.
std::vector<Shape_Channel> mesh_shape_channels(const Scene &scene, const Mesh &mesh);
u64 mesh_shape_count(const Scene &scene, const Mesh &mesh);

}  // namespace context
