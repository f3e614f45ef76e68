// Test scenes in the asset package's scene records: an owned description (std containers)
// and a publisher that points a `kam::FBX_Scene`'s views into copies it keeps, the way a
// producer other than the FBX bridge fills the records (private tails zero). The published
// records live as long as the publisher.
#pragma once

#include "fbx_records/fbx_records.h"

#include <memory>
#include <string>
#include <vector>

namespace fumo_test {

// Streams of one vertex set, each published as its own view. Nothing compares their lengths, so a
// test that wants matching streams must size them alike; a stream left empty becomes an empty
// view.
struct Test_Vertices {
    std::vector<std::array<float, 4>> positions, tangents, normals, colors;
    std::array<std::vector<std::array<float, 2>>, 4> uvs;
    std::vector<std::array<float, 4>> bone_weights;
    std::vector<std::array<std::int32_t, 4>> bone_indices;
};

struct Test_Keyframes {
    std::vector<kam::FBX_Transform> frames;
    std::uint64_t id = 0;
};

// Each frame is a whole vertex set with its own streams, not a difference from the mesh's
// `vertices`.
struct Test_Vertex_Animation {
    std::uint64_t id = 0;
    std::vector<Test_Vertices> frames;
};

struct Test_Mesh {
    kam::FBX_Transform global_transform{};
    std::string name;
    std::vector<std::uint32_t> indices;
    std::vector<Test_Keyframes> keyframe_animations;
    std::vector<Test_Vertex_Animation> vertex_animations;
    Test_Vertices vertices;
    bool skinned = false;
};

// `transforms[0]` is the inverse bind pose, `transforms[1]` the global transform.
struct Test_Bone {
    std::string name;
    std::array<kam::FBX_Transform, 2> transforms{};
    // Copied to the record unchecked; the default -1 is no valid index into `bones`.
    std::int32_t parent = -1;
};

// Published only when `bones` has an entry: animations given without bones are dropped.
struct Test_Skeleton {
    std::vector<Test_Bone> bones;
    std::vector<Test_Keyframes> animations;  // frame-major
};

struct Test_Model {
    std::vector<Test_Mesh> meshes;
    Test_Skeleton skeleton;
};

struct Test_Camera {
    std::string name;
    std::array<float, 2> film_dimensions{};
    float fov = 0, near_plane = 0, far_plane = 0;
    kam::FBX_Transform global_transform{};
    std::vector<Test_Keyframes> keyframe_animations;
};

// Rate, count, range and duration are copied independently and none is derived from another, so a
// test has to set values that agree.
struct Test_Animation {
    std::string name;
    float frame_rate = 0;
    std::uint32_t frame_count = 0;
    kam::FBX_Range time_range{};
    float duration = 0;
};

struct Test_Scene {
    std::vector<Test_Model> models;
    std::vector<Test_Camera> cameras;
    std::vector<Test_Animation> animations;
    kam::FBX_Unit unit = kam::FBX_Unit::METERS;
};

// Works from the leaves up: the inner arrays are kept first, then the records whose views point at
// them. Copying such a record into a vector is harmless, because its views point into kept storage
// and not into the record.
class Scene_Publisher {
public:
    // The input may be changed or destroyed afterwards, since all its arrays and strings are
    // copied. Further calls add storage and leave scenes published earlier valid.
    kam::FBX_Scene publish(const Test_Scene &in) {
        kam::FBX_Scene scene{};
        std::vector<kam::FBX_Model> models;
        for (const Test_Model &m : in.models) models.push_back(model(m));
        // Kept only once the loop is done: a view taken earlier would dangle when `push_back`
        // reallocates.
        scene.models = keep(std::move(models));
        std::vector<kam::FBX_Camera> cameras;
        for (const Test_Camera &c : in.cameras) {
            kam::FBX_Camera out{};
            out.name = text(c.name);
            out.film_dimensions = c.film_dimensions;
            out.fov = c.fov;
            out.near_plane = c.near_plane;
            out.far_plane = c.far_plane;
            out.global_transform = c.global_transform;
            out.animations = keyframes(c.keyframe_animations);
            cameras.push_back(out);
        }
        scene.cameras = keep(std::move(cameras));
        std::vector<kam::FBX_Animation> stacks;
        for (const Test_Animation &a : in.animations) {
            kam::FBX_Animation out{};
            out.name = text(a.name);
            out.frame_rate = a.frame_rate;
            out.frame_count = a.frame_count;
            out.time_range = a.time_range;
            out.duration = a.duration;
            stacks.push_back(out);
        }
        scene.animations = keep(std::move(stacks));
        scene.unit = in.unit;
        return scene;
    }

    // Takes ownership of the vector and returns a view of its elements, so three elements give
    // their address and size 3. An empty vector stores nothing and gives a value-initialized view.
    template <typename T>
    kam::FBX_View<T> keep(std::vector<T> v) {
        if (v.empty()) return {};
        auto owned = std::make_shared<std::vector<T>>(std::move(v));
        kept_.push_back(owned);
        return {owned->data(), owned->size()};
    }

    // Unlike `keep`, an empty string is stored too, giving a non-null pointer with length 0. The
    // string object itself must stay put, as a short string may hold its characters inside the
    // object; the shared allocation ensures that while `kept_` grows.
    kam::FBX_String text(const std::string &s) {
        auto owned = std::make_shared<std::string>(s);
        kept_.push_back(owned);
        return {owned->data(), owned->size()};
    }

private:
    // Needed because these records use `FBX_Vector` elements, whereas UVs, bone weights and bone
    // indices go to `keep` in their own element types.
    static std::vector<kam::FBX_Vector> vectors(const std::vector<std::array<float, 4>> &in) {
        std::vector<kam::FBX_Vector> out;
        for (const auto &v : in) out.push_back(kam::FBX_Vector{v});
        return out;
    }

    kam::FBX_Vertices vertices(const Test_Vertices &in) {
        kam::FBX_Vertices out{};
        out.positions = keep(vectors(in.positions));
        out.tangents = keep(vectors(in.tangents));
        out.normals = keep(vectors(in.normals));
        out.colors = keep(vectors(in.colors));
        for (std::size_t k = 0; k < 4; ++k) out.uvs[k] = keep(in.uvs[k]);
        out.bone_weights = keep(in.bone_weights);
        out.bone_indices = keep(in.bone_indices);
        return out;
    }

    // The order of `in` is kept, and an entry without frames still yields a record with its id and
    // an empty view.
    kam::FBX_View<kam::FBX_Keyframe_Animation> keyframes(const std::vector<Test_Keyframes> &in) {
        std::vector<kam::FBX_Keyframe_Animation> out;
        for (const Test_Keyframes &k : in) {
            kam::FBX_Keyframe_Animation a{};
            a.frames = keep(k.frames);
            a.id = k.id;
            out.push_back(a);
        }
        return keep(std::move(out));
    }

    kam::FBX_Model model(const Test_Model &in) {
        kam::FBX_Model out{};
        std::vector<kam::FBX_Mesh> meshes;
        for (const Test_Mesh &m : in.meshes) {
            kam::FBX_Mesh mesh{};
            mesh.transform = m.global_transform;
            mesh.name = text(m.name);
            mesh.indices = keep(m.indices);
            mesh.keyframe_animations = keyframes(m.keyframe_animations);
            std::vector<kam::FBX_Vertex_Animation> caches;
            for (const Test_Vertex_Animation &c : m.vertex_animations) {
                kam::FBX_Vertex_Animation cache{};
                cache.id = c.id;
                std::vector<kam::FBX_Vertices> frames;
                for (const Test_Vertices &f : c.frames) frames.push_back(vertices(f));
                cache.frames = keep(std::move(frames));
                caches.push_back(cache);
            }
            mesh.vertex_animations = keep(std::move(caches));
            // The record holds a pointer to a single vertex set, hence the one-element vector. It
            // is never empty, so the pointer is non-null even for a mesh without vertices.
            mesh.vertices = keep(std::vector<kam::FBX_Vertices>{vertices(m.vertices)}).data;
            mesh.skinned = m.skinned ? 1 : 0;
            meshes.push_back(mesh);
        }
        out.meshes = keep(std::move(meshes));
        // Without bones the skeleton pointer keeps its value-initialized state, so a model with
        // only meshes publishes no skeleton.
        if (!in.skeleton.bones.empty()) {
            kam::FBX_Skeleton skeleton{};
            std::vector<kam::FBX_Bone> bones;
            for (const Test_Bone &b : in.skeleton.bones) {
                kam::FBX_Bone bone{};
                bone.name = text(b.name);
                bone.inv_bind_pose = b.transforms[0];
                bone.global_transform = b.transforms[1];
                bone.parent = b.parent;
                bones.push_back(bone);
            }
            skeleton.bones = keep(std::move(bones));
            skeleton.animations = keyframes(in.skeleton.animations);
            out.skeleton = keep(std::vector<kam::FBX_Skeleton>{skeleton}).data;
        }
        return out;
    }

    // Owns every published array and string. `shared_ptr<void>` lets vectors of different types
    // share one list while each is still destroyed as its real type. Entries are never removed,
    // and growing the list moves only the pointers, not the data the views refer to.
    std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace fumo_test
