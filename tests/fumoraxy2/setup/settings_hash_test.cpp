// The settings hash: every field of the folded records counts unless it is tagged "no hash",
// the bytes between fields and pointer values never count, maps hash by content, and the frame
// protocol skips the render of a still scene from its third frame on.
#include "fumoraxy2/nodes/node_scene.h"
#include "fumoraxy2/setup/settings_hash.h"
#include "../setup_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

using namespace setup_test;
namespace sf = main::settings_fields;
using core::u64;

template <class T>
concept Record = requires { sf::Record_Fields<T>::count; };
namespace detail = main::settings_hash_detail;
template <class T>
using Array_Of = detail::Is_Std_Array<T>;
template <class T>
struct Array_Of_Records : std::false_type {};
template <class E, usize N>
struct Array_Of_Records<std::array<E, N>> : std::bool_constant<Record<E>> {};
template <class T>
using Vector_Of = detail::Is_Vector<T>;
template <class T>
using Variant_Of = detail::Is_Variant<T>;
template <class T>
using Map_Of = detail::Is_Map<T>;

// A model every test record can point at.
fs::Model *shared_model() {
    static fs::Model model{};
    return &model;
}

// Changes a value so that its fold must change: the next number, the other truth value, one
// more element or character, a different map entry, a record where there was none.
template <class T>
void perturb(T &v) {
    if constexpr (std::is_same_v<T, bool>) {
        v = !v;
    } else if constexpr (std::is_enum_v<T>) {
        v = T(std::underlying_type_t<T>(v) + 1);
    } else if constexpr (std::is_arithmetic_v<T>) {
        v = T(v + 1);
    } else if constexpr (Array_Of<T>::value) {
        perturb(v[0]);
    } else if constexpr (Vector_Of<T>::value) {
        v.emplace_back();
    } else if constexpr (std::is_same_v<T, std::vector<bool>>) {
        v.push_back(false);
    } else if constexpr (std::is_same_v<T, std::string>) {
        v += "x";
    } else if constexpr (Variant_Of<T>::value) {
        std::visit([](auto &alternative) { perturb(alternative); }, v);
    } else if constexpr (Map_Of<T>::value) {
        v[typename T::key_type{7}] = typename T::mapped_type{1};
    } else if constexpr (std::is_pointer_v<T>) {
        using P = std::remove_pointer_t<T>;
        if constexpr (std::is_same_v<P, fs::Model>) {
            v = v ? nullptr : shared_model();
        } else {
            // Never walked (the field is left out of the hash): any address will do.
            static P *const fake = reinterpret_cast<P *>(std::uintptr_t{0x1000});
            v = v ? nullptr : fake;
        }
    } else if constexpr (Record<T>) {
        // A record's fields are each checked on their own (below).
    } else if constexpr (std::is_trivially_copyable_v<T>) {
        // A plain record without a field list (a field left out of the hash): flip a bit.
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, static_cast<const void *>(&v), sizeof bytes);
        bytes[0] ^= 1;
        std::memcpy(static_cast<void *>(&v), bytes, sizeof bytes);
    } else {
        static_assert(!sizeof(T), "no perturbation for this field type");
    }
}

struct Finding {
    std::string path;
    bool hashed;
    bool changed;
};

// Every field of `base` (reached through `hash_of`, which folds the whole record that contains
// it), then the fields of the records inside it, down to the plain values.
template <class R>
void check_record(const R &base, const std::function<u64(const R &)> &hash_of, const std::string &path, bool hashed,
                  std::vector<Finding> *out);

template <class F>
void check_value(const F &base, const std::function<u64(const F &)> &hash_of, const std::string &path, bool hashed,
                 std::vector<Finding> *out) {
    if constexpr (Record<F>) {
        check_record(base, hash_of, path, hashed, out);
    } else {
        if constexpr (!Array_Of_Records<F>::value) {
            F changed = base;
            perturb(changed);
            out->push_back({path, hashed, hash_of(changed) != hash_of(base)});
        }
        if constexpr (Array_Of<F>::value) {
            using E = typename Array_Of<F>::element;
            if constexpr (!std::is_arithmetic_v<E> && !std::is_enum_v<E>) {
                std::function<u64(const E &)> inner = [&](const E &e) {
                    F copy = base;
                    copy[0] = e;
                    return hash_of(copy);
                };
                check_value<E>(base[0], inner, path + "[0]", hashed, out);
            }
        } else if constexpr (Vector_Of<F>::value) {
            using E = typename F::value_type;
            if constexpr (Record<E> || Variant_Of<E>::value || Array_Of<E>::value) {
                F one = base;
                one.emplace_back();
                if constexpr (Variant_Of<E>::value) {
                    // Every alternative of the variant, each as the only element.
                    [&]<usize... I>(std::index_sequence<I...>) {
                        (
                            [&] {
                                using A = std::variant_alternative_t<I, E>;
                                std::function<u64(const A &)> inner = [&](const A &a) {
                                    F copy = base;
                                    copy.assign(1, E{a});
                                    return hash_of(copy);
                                };
                                check_value<A>(A{}, inner, path + "[alternative " + std::to_string(I) + "]",
                                               hashed, out);
                            }(),
                            ...);
                    }(std::make_index_sequence<std::variant_size_v<E>>{});
                } else {
                    std::function<u64(const E &)> inner = [&](const E &e) {
                        F copy = one;
                        copy[0] = e;
                        return hash_of(copy);
                    };
                    check_value<E>(one[0], inner, path + "[0]", hashed, out);
                }
            }
        } else if constexpr (std::is_same_v<F, fs::Model *>) {
            if (hashed) {
                // The record behind the pointer, reached through a copy of it.
                std::function<u64(const fs::Model &)> inner = [&](const fs::Model &m) {
                    F copy = const_cast<fs::Model *>(&m);
                    return hash_of(copy);
                };
                check_record<fs::Model>(*shared_model(), inner, path + "->", hashed, out);
            }
        }
    }
}

template <class R>
void check_record(const R &base, const std::function<u64(const R &)> &hash_of, const std::string &path, bool hashed,
                  std::vector<Finding> *out) {
    sf::Record_Fields<R>::visit(base, [&](const char *name, const auto &field, auto tag) {
        using F = std::remove_cvref_t<decltype(field)>;
        // The field is found in a copy of the record at its place in `base`, rather than by a
        // second walk over the record's fields, which would instantiate that walk once for every
        // field's type (most of this unit's compile time, on the larger records).
        const std::ptrdiff_t offset =
            reinterpret_cast<const char *>(&field) - reinterpret_cast<const char *>(&base);
        if (offset < 0 || usize(offset) + sizeof(F) > sizeof(R)) {
            ADD_FAILURE() << path << "." << name << " is not a member of its record";
            return;
        }
        std::function<u64(const F &)> inner = [&, offset](const F &value) {
            R copy = base;
            *std::launder(reinterpret_cast<F *>(reinterpret_cast<char *>(&copy) + offset)) = value;
            return hash_of(copy);
        };
        check_value<F>(field, inner, path + (path.empty() || path.ends_with("->") ? "" : ".") + name,
                       hashed && decltype(tag)::value, out);
    });
}

template <class R>
void expect_every_field_counts(const char *name) {
    std::vector<Finding> findings;
    const R base{};
    check_record<R>(base, [](const R &r) { return main::fold_settings_hash(core::FNV64_OFFSET_BASIS, r); }, name,
                    true, &findings);
    usize hashed = 0;
    for (const Finding &f : findings) {
        hashed += f.hashed;
        EXPECT_EQ(f.changed, f.hashed) << f.path << (f.hashed ? " does not change the hash" : " changes the hash");
    }
    // The walk reached at least every counted field of the record itself.
    usize tagged = 0;
    sf::Record_Fields<R>::visit(base, [&](const char *, const auto &, auto tag) { tagged += decltype(tag)::value; });
    EXPECT_GT(tagged, 0u) << name;
    EXPECT_GE(hashed, tagged) << name;
}

TEST(Settings_Hash, EveryFieldOfTheFoldedRecordsCountsUnlessTaggedNoHash) {
    expect_every_field_counts<fs::Simulation_Context>("Simulation_Context");
    expect_every_field_counts<fs::Shading_Context>("Shading_Context");
    expect_every_field_counts<fs::GPU_Particles_Context>("GPU_Particles_Context");
}

TEST(Settings_Hash, TheLeftOutFieldsAreTheNamedOnes) {
    // No buffer's name, size or mapping counts (where data is stored says nothing of what it
    // holds); of the rest only these are left out.
    std::vector<std::string> left_out, buffers_hashed;
    auto collect = [&](const char *record, const auto &value) {
        using R = std::remove_cvref_t<decltype(value)>;
        sf::Record_Fields<R>::visit(value, [&](const char *name, const auto &, auto tag) {
            const std::string field = std::string(record) + "." + name;
            if (std::string_view(name).starts_with("ssbo")) {
                if (decltype(tag)::value) buffers_hashed.push_back(field);
            } else if (!decltype(tag)::value) {
                left_out.push_back(field);
            }
        });
    };
    collect("Simulation_Context", fs::Simulation_Context{});
    collect("Shading_Context", fs::Shading_Context{});
    collect("GPU_Particles_Context", fs::GPU_Particles_Context{});
    EXPECT_EQ(buffers_hashed, std::vector<std::string>{});
    const std::vector<std::string> expected = {
        "Simulation_Context.kam_ctx",
        "Simulation_Context.projection_recipe",
        "Simulation_Context.vector_grid_render_handle",  // a texture's name
        "Simulation_Context.model_arena",                // where the models lie in their buffer
        "Simulation_Context.assets",
        "Simulation_Context.voxelization_sizes",
        "Simulation_Context.model_uploads",
        // The particle renderer's copy of the view and time it last drew.
        "GPU_Particles_Context.prev_pvm_mat",
        "GPU_Particles_Context.prev_simulation_time",
        "GPU_Particles_Context.emitter_cnt",  // the emitter buffer's capacity
        // What the particle passes keep to skip an empty pool: none of it changes an image.
        "GPU_Particles_Context.particles_may_live",
        "GPU_Particles_Context.parts_since_spawn",
        "GPU_Particles_Context.census_fence",
        "GPU_Particles_Context.physics_runs",
        "GPU_Particles_Context.injection_runs",
    };
    EXPECT_EQ(left_out, expected);

    // Of a model only its placement, masks and look count.
    std::vector<std::string> model_hashed;
    const fs::Model model{};
    sf::Record_Fields<fs::Model>::visit(model, [&](const char *name, const auto &, auto tag) {
        if (decltype(tag)::value) model_hashed.push_back(name);
    });
    const std::vector<std::string> model_expected = {
        "skeleton_frames", "curr_mat",      "masks",        "default_rendered_mask", "rendered_masks",
        "loop_animation",  "override_fps",  "frame_rate",   "frame_offset",          "duration_offset",
        "albedo",          "volumetric_shading", "lighting_bias", "thickness_collision",
    };
    EXPECT_EQ(model_hashed, model_expected);
}

TEST(Settings_Hash, KindRules) {
    const u64 h0 = core::FNV64_OFFSET_BASIS;
    const u8 zeros[8] = {};
    // A null pointer adds eight zero bytes: the hash times the prime to the 8th power.
    EXPECT_EQ(main::fold_settings_hash(h0, static_cast<fs::Model *>(nullptr)), core::fnv1_64(zeros, h0));
    EXPECT_EQ(main::fold_settings_hash(h0, static_cast<fs::Model *>(nullptr)), h0 * 2232315406967589409ull);
    // An empty list or string adds nothing; one zero element does.
    EXPECT_EQ(main::fold_settings_hash(h0, std::vector<f32>{}), h0);
    EXPECT_NE(main::fold_settings_hash(h0, std::vector<f32>{0.0f}), h0);
    EXPECT_EQ(main::fold_settings_hash(h0, std::string{}), h0);
    // A plain value adds its bytes; a bool one byte.
    const f64 t = 1.5;
    EXPECT_EQ(main::fold_settings_hash(h0, t), core::fnv1_64({reinterpret_cast<const u8 *>(&t), 8}, h0));
    const u8 one = 1;
    EXPECT_EQ(main::fold_settings_hash(h0, true), core::fnv1_64({&one, 1}, h0));
    // A variant adds its alternative alone, not its index.
    fs::Directional_Light_Data sun{};
    sun.azimuth = 30;
    EXPECT_EQ(main::fold_settings_hash(h0, fs::Light_Data{sun}), main::fold_settings_hash(h0, sun));
}

TEST(Settings_Hash, EqualMapsHashEqualWhateverTheirStorageOrder) {
    std::unordered_map<u64, bool> a, b;
    b.reserve(64);
    for (u64 k : {1, 2, 3, 40, 500}) a[k] = k % 2 == 0;
    for (u64 k : {500, 40, 3, 2, 1}) b[k] = k % 2 == 0;
    const u64 h0 = core::FNV64_OFFSET_BASIS;
    EXPECT_EQ(main::fold_settings_hash(h0, a), main::fold_settings_hash(h0, b));
    // Swapping two values is a change, although the keys stay.
    std::swap(b[1], b[2]);
    EXPECT_NE(main::fold_settings_hash(h0, a), main::fold_settings_hash(h0, b));
}

TEST(Settings_Hash, BytesBetweenFieldsDoNotCount) {
    // The same record built over memory filled with 0x00 and with 0xFF.
    alignas(fs::Particles_Emitter_Data) unsigned char zeros[sizeof(fs::Particles_Emitter_Data)];
    alignas(fs::Particles_Emitter_Data) unsigned char ones[sizeof(fs::Particles_Emitter_Data)];
    std::memset(zeros, 0x00, sizeof zeros);
    std::memset(ones, 0xFF, sizeof ones);
    auto *a = new (zeros) fs::Particles_Emitter_Data;
    auto *b = new (ones) fs::Particles_Emitter_Data;
    ASSERT_NE(std::memcmp(zeros, ones, sizeof zeros), 0);  // the record has padding
    EXPECT_EQ(main::fold_settings_hash(0, *a), main::fold_settings_hash(0, *b));
    a->~Particles_Emitter_Data();
    b->~Particles_Emitter_Data();
}

// The frame protocol on the records alone: which frames count as unchanged.
TEST(Settings_Hash_Frames, StillFramesStopRenderingFromTheThird) {
    auto ctx = std::make_unique<fs::Context>();
    struct Frame {
        const char *change;
        std::function<void(fs::Context *, f64 *)> apply;
        bool unchanged;
    };
    auto nothing = [](fs::Context *, f64 *) {};
    const Frame frames[] = {
        {"first frame", nothing, false},
        {"second frame (two back is the start value)", nothing, false},
        {"still", nothing, true},
        {"still", nothing, true},
        {"parity only", [](fs::Context *c, f64 *) {
             c->sim_ctx.frame_oddness = 1;
             c->sim_ctx.uniforms_postprocess.frame_oddness = 1;
             c->sim_ctx.uniforms_raymarch.frame_oddness = 1;
         }, true},
        {"a recipe (no hash)", [](fs::Context *c, f64 *) { c->sim_ctx.projection_recipe.resize(2); }, true},
        // A buffer made again under another name, and the renderer remembering the frame it drew.
        {"buffer names", [](fs::Context *c, f64 *) {
             c->sim_ctx.ssbo_particles += 7;
             c->gpu_particles_ctx.ssbo = 3;
             c->gpu_particles_ctx.ssbo_emitter = 4;
         }, true},
        {"the view last drawn", [](fs::Context *c, f64 *) {
             c->gpu_particles_ctx.prev_pvm_mat[0] = 2;
             c->gpu_particles_ctx.prev_simulation_time = 0.25;
         }, true},
        {"a shading value", [](fs::Context *c, f64 *) { c->shading_ctx.powder_intensity = 3; }, false},
        {"the frame after the change", nothing, false},
        {"still again", nothing, true},
        {"a particle counter", [](fs::Context *c, f64 *) { c->gpu_particles_ctx.compact_particle_count = 9; }, false},
        {"after", nothing, false},
        {"still", nothing, true},
        {"the time", [](fs::Context *, f64 *t) { *t = 0.5; }, false},
        {"after", nothing, false},
        {"still", nothing, true},
    };
    f64 time = 0;
    for (const Frame &f : frames) {
        const main::Settings_Hash_Frame h = main::begin_settings_hash(ctx.get());
        EXPECT_EQ(ctx->hashes[0], core::FNV64_OFFSET_BASIS);
        EXPECT_EQ(ctx->hashes[1], h.previous);
        f.apply(ctx.get(), &time);
        const i64 parity = ctx->sim_ctx.frame_oddness;
        EXPECT_EQ(main::end_settings_hash(ctx.get(), h, time), f.unchanged) << f.change;
        // The parity is back where it was.
        EXPECT_EQ(ctx->sim_ctx.frame_oddness, parity);
        EXPECT_EQ(ctx->sim_ctx.uniforms_raymarch.frame_oddness, parity);
        EXPECT_EQ(ctx->sim_ctx.uniforms_postprocess.frame_oddness, parity);
    }
}

// The same protocol around the real set-up of a small scene: a paused, unchanged scene settles;
// a node change renders two frames.
class Settings_Hash_Setup : public Setup_Fixture {};

TEST_F(Settings_Hash_Setup, APausedSceneSettlesAndANodeChangeRendersTwoFrames) {
    const Minimal m = add_minimal_scene();
    auto *shading = graph::node_cast<nodes::Node_Shading>(m.shading);
    ASSERT_NE(shading, nullptr);
    project.playing = false;
    auto frame = [&] {
        const main::Settings_Hash_Frame h = main::begin_settings_hash(ctx.get());
        run();
        return main::end_settings_hash(ctx.get(), h, project.time);
    };
    std::vector<bool> unchanged;
    for (int i = 0; i < 5; ++i) unchanged.push_back(frame());
    shading->blackbody_intensity += 1;
    for (int i = 0; i < 4; ++i) unchanged.push_back(frame());
    project.time += 1.0 / 60;
    for (int i = 0; i < 3; ++i) unchanged.push_back(frame());
    // The first set-up hard-resets, so its second frame differs from its first and the scene
    // settles one frame later than a still record would.
    const std::vector<bool> expected = {false, false, false, true, true,  false,
                                        false, true,  true,  false, false, true};
    EXPECT_EQ(unchanged, expected);
}

}  // namespace
