// Import nodes through the frame's first step on the test GL context: a file named by a node is
// read by the asset package, uploaded into a model, mirrored from the node and followed by the
// node's outputs; failed reads, deleted nodes and closed projects release what they held.
#include "../obj_fixtures.h"
#include "../setup_fixture.h"
#include "../simulator/simulator_gl_fixture.h"

#include "fumoraxy2/setup/import_nodes.h"
#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/node_import.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/simulator/simulation_model.h"
#include "support/fbx_chain_document.h"
#include "support/fbx_shape_document.h"
#include "support/test_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

namespace setup_test {
namespace {

std::string fbx_fixture(const char *name) { return std::string(FBX_FIXTURE_DIR) + "/" + name; }

class Import_Nodes_Test : public sim_test::Simulator_Files_Gl_Test, public Project_Fixture {
protected:
    void SetUp() override {
        Simulator_Files_Gl_Test::SetUp();
        start_files();
        start_project();
        ASSERT_TRUE(fumo_test::write_native_file(dir.file("two.obj"), two_objects_obj));
    }
    void TearDown() override {
        main::release_project_assets(&project);
        stop_project();
        stop_files();
        Simulator_Files_Gl_Test::TearDown();
    }

    nodes::Node_Import *import_node(const std::string &path) {
        auto *n = add<nodes::Node_Import>();
        n->filename = path;
        return n;
    }
    void frame(main::Project *p = nullptr) { main::import_nodes_update(p ? p : &project, ctx, 0.0); }
    // Frames until `done` holds (the reads run on the task pool), at most 30 s.
    bool frames_until(const std::function<bool()> &done, main::Project *p = nullptr) {
        const f64 end = core::wall_clock_seconds() + 30;
        while (core::wall_clock_seconds() < end) {
            frame(p);
            if (done()) return true;
            core::sleep_ns(2'000'000);
        }
        return false;
    }
    fs::Model *model_of(const fs::Asset *asset) {
        return asset && asset->model_index >= 0 ? ctx->sim_ctx.models[usize(asset->model_index)] : nullptr;
    }
    usize live_assets() const {
        return usize(std::count_if(ctx->sim_ctx.assets.begin(), ctx->sim_ctx.assets.end(),
                                   [](const fs::Asset *a) { return a != nullptr; }));
    }
    std::vector<fs::Model_Vertex> model_vertices(const fs::Model &model) {
        std::vector<fs::Model_Vertex> out(usize(model.vertices));
        gl::api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        gl::api.GetNamedBufferSubData(ctx->sim_ctx.ssbo_model, GLintptr(model.vertices_offset),
                                      GLsizeiptr(out.size() * sizeof(fs::Model_Vertex)), out.data());
        return out;
    }
    static std::vector<std::string> labels(const nodes::Output_Pin_List &pins) {
        std::vector<std::string> out;
        for (const graph::Output_Pin *p : pins) out.emplace_back(p->info->label);
        return out;
    }

    fumo_test::Temp_Dir dir;
};

// The file is read on the pool while the frames go on; once it has arrived its meshes are in the
// model buffer, and the outputs made before (from a project file) follow it: cameras the file
// lacks go, bone outputs of a model without bones go, a sub-mesh output keeps its part by label.
TEST_F(Import_Nodes_Test, AnObjFileIsUploadedAndTheOutputsFollowIt) {
    nodes::Node_Import *n = import_node(dir.file("two.obj"));
    nodes::node_import_add_camera_pin(&n->node, "Old camera");
    nodes::node_import_add_bone_pin(&n->node, 0, "Spine");
    nodes::node_import_add_mesh_pin(&n->node, 7, "Quad");
    nodes::node_import_add_mesh_pin(&n->node, 3, "Gone");
    const usize fixed_outputs = n->node.outputs.size() - 4;

    frame();
    fs::Asset *asset = n->asset;
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(main::get_node_asset(&project, &n->node), asset);
    ASSERT_TRUE(frames_until([&] { return asset->uploaded; }));
    EXPECT_EQ(n->asset, asset);
    EXPECT_FALSE(n->failed);
    EXPECT_EQ(asset->resource, nullptr);

    fs::Model *model = model_of(asset);
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->uploaded);
    ASSERT_EQ(model->meshes.size(), 2u);
    EXPECT_EQ(model->meshes[0].name, "Tri");
    EXPECT_EQ(model->meshes[1].name, "Quad");
    EXPECT_EQ(model->meshes[0].length, 3);
    EXPECT_EQ(model->meshes[1].length, 6);
    EXPECT_EQ(model->vertices, 9);
    EXPECT_EQ(model->bounds.min_extent, (std::array<f32, 3>{0, 0, 0}));
    EXPECT_EQ(model->bounds.max_extent, (std::array<f32, 3>{2, 2, 1}));
    const std::vector<fs::Model_Vertex> v = model_vertices(*model);
    EXPECT_EQ(v[1].position, (std::array<f32, 4>{1, 0, 0, 1}));
    std::set<std::array<f32, 4>> quad;
    for (usize i = 3; i < 9; ++i) quad.insert(v[i].position);
    EXPECT_EQ(quad, (std::set<std::array<f32, 4>>{{0, 0, 1, 1}, {2, 0, 1, 1}, {2, 2, 1, 1}, {0, 2, 1, 1}}));

    EXPECT_TRUE(n->camera_pins.empty());
    EXPECT_TRUE(n->bone_pins.empty());
    EXPECT_TRUE(n->bone_indices.empty());
    EXPECT_EQ(labels(n->mesh_pins), (std::vector<std::string>{"Quad"}));
    EXPECT_EQ(n->mesh_indices, (nodes::Index_List{1}));
    EXPECT_EQ(n->node.outputs.size(), fixed_outputs + 1);

    // The node's settings reach the model on the next frame, and its rendering only while the
    // node is enabled.
    n->curr_xform.position = {1, 2, 3};
    n->fps = 12;
    n->thickness_emission = 0.5;
    n->thickness_collision = std::nan("");
    n->render_all = true;
    n->mask_meshes[2][1] = true;
    frame();
    EXPECT_EQ((std::array<f32, 3>{model->curr_mat[12], model->curr_mat[13], model->curr_mat[14]}),
              (std::array<f32, 3>{1, 2, 3}));
    EXPECT_EQ(model->frame_rate, 12);
    EXPECT_EQ(model->thickness_collision, 0.5f);
    EXPECT_TRUE(model->default_rendered_mask);
    EXPECT_EQ(model->masks[2].meshes, (std::map<u64, bool>{{1, true}}));
    n->node.disabled = true;
    frame();
    EXPECT_FALSE(model->default_rendered_mask);

    // A re-import replaces the asset in the same entry and model slot.
    const auto entry = std::find(ctx->sim_ctx.assets.begin(), ctx->sim_ctx.assets.end(), asset);
    const i64 slot = asset->model_index;
    main::import_node_reimport(&project, ctx, n);
    EXPECT_NE(n->asset, nullptr);
    EXPECT_EQ(*entry, n->asset);
    EXPECT_EQ(n->asset->model_index, slot);
    EXPECT_EQ(live_assets(), 1u);
}

// A read that ends without a scene marks the node failed and releases its asset; the node is not
// read again on later frames (a file appearing later stays unread) until it is re-imported.
TEST_F(Import_Nodes_Test, AFailedReadIsNotRetriedUntilReimported) {
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("upper.OBJ"), two_objects_obj));
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("junk.fbx"), "not a scene"));
    // Files that hold something else: what the content tests see is enough to refuse them.
    const std::string png_head("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x08\0\0\0\x08\x08\x02\0\0\0", 29);
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("image.fbx"), png_head));
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("image.png"), png_head));
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("image.obj"), png_head));
    // Files no reader of scenes knows, and scenes of a known format cut short.
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("anim.gif"), std::string("GIF89a\x01\0\x01\0\x80\0\0", 13)));
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("archive.zip"), std::string("PK\x03\x04\x14\0\0\0\0\0", 10)));
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("random.fbx"), std::string("\x9e\x11\xc3\x07\x5a\xf0\x21\x88", 8)));
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("cut.fbx"), std::string("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0\x10", 28) + std::string(36, '\0')));
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("cut.abc"), std::string("Ogawa\xff\0\x01", 8) + std::string(56, '\0')));
    std::filesystem::create_directory(dir.file("folder.abc"));
    ASSERT_EQ(mkfifo(dir.file("pipe.fbx").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir.file("loop_b.fbx"), dir.file("loop.fbx"));
    std::filesystem::create_symlink(dir.file("loop.fbx"), dir.file("loop_b.fbx"));
    const std::string unknown = "its format is none of those read as a scene (ABC, FBX, OBJ)";
    struct Case {
        const char *file;
        bool exists_later;   // the file is written after the failure
        const char *why;     // the warning's reason
        const char *detail;  // what the asset package said of the file; empty: nothing
    };
    const std::string folder = dir.file("folder.abc") + " is a folder", pipe = dir.file("pipe.fbx") + " is not a regular file",
                      loop = dir.file("loop.fbx") + " is a loop of symbolic links that never reaches a file";
    for (const Case c : {Case{"missing.obj", true, "no such file", ""},
                         Case{"upper.OBJ", false, "cannot read the file", unknown.c_str()},
                         Case{"junk.fbx", false, "cannot read the file", unknown.c_str()},
                         Case{"anim.gif", false, "cannot read the file", unknown.c_str()},
                         Case{"archive.zip", false, "cannot read the file", unknown.c_str()},
                         Case{"random.fbx", false, "cannot read the file", unknown.c_str()},
                         Case{"cut.fbx", false, "cannot read the file", "the FBX scene is damaged or cut short"},
                         Case{"cut.abc", false, "cannot read the file", "the ABC scene is damaged or cut short"},
                         Case{"image.fbx", false, "cannot read the file", "it holds an image (PNG), not a scene"},
                         Case{"image.png", false, "cannot read the file", "it holds an image (PNG), not a scene"},
                         Case{"image.obj", false, "cannot read the file", "it holds an image (PNG), not a scene"},
                         Case{"folder.abc", false, "cannot read the file", folder.c_str()},
                         Case{"pipe.fbx", false, "cannot read the file", pipe.c_str()},
                         Case{"loop.fbx", false, "cannot read the file", loop.c_str()}}) {
        SCOPED_TRACE(c.file);
        clear_graph();
        nodes::Node_Import *n = import_node(dir.file(c.file));
        // An export goes on without the model, so the failure is a warning, said once.
        Log_Capture warnings(core::Log_Level::Warning);
        ASSERT_TRUE(frames_until([&] { return n->failed; }));
        ASSERT_EQ(warnings.lines.size(), 1u);
        const std::string detail = *c.detail ? core::format(": %s", c.detail) : std::string();
        EXPECT_EQ(warnings.lines[0], core::format("Import node \"Import\": %s '%s'%s; the node imports nothing", c.why,
                                                  dir.file(c.file), detail));
        EXPECT_EQ(n->asset, nullptr);
        EXPECT_TRUE(project.assets.empty());
        EXPECT_EQ(live_assets(), 0u);
        EXPECT_EQ(std::count(ctx->sim_ctx.models.begin(), ctx->sim_ctx.models.end(), nullptr), 4);
        if (c.exists_later) {
            ASSERT_TRUE(fumo_test::write_native_file(dir.file(c.file), two_objects_obj));
        }
        for (int f = 0; f < 5; ++f) {
            frame();
            core::sleep_ns(5'000'000);
            EXPECT_TRUE(project.assets.empty());
            EXPECT_EQ(kam::request_count(&kam_ctx), 0u);
        }
        EXPECT_TRUE(n->failed);
        EXPECT_EQ(warnings.lines.size(), 1u);
        if (!c.exists_later) continue;
        main::import_node_reimport(&project, ctx, n);
        EXPECT_FALSE(n->failed);
        ASSERT_TRUE(frames_until([&] { return n->asset && n->asset->uploaded; }));
        EXPECT_EQ(model_of(n->asset)->vertices, 9);
    }
    // An empty file name imports nothing and fails nothing.
    clear_graph();
    nodes::Node_Import *empty = import_node("");
    frame();
    EXPECT_EQ(empty->asset, nullptr);
    EXPECT_FALSE(empty->failed);
    EXPECT_EQ(live_assets(), 0u);
}

// A deleted node's asset goes at the next frame with its model slot and buffer region; the other
// model stays where it is. Closing a project releases the rest.
TEST_F(Import_Nodes_Test, DeletedNodesAndClosedProjectsReleaseTheirAssets) {
    nodes::Node_Import *a = import_node(dir.file("two.obj"));
    nodes::Node_Import *b = import_node(fbx_fixture("cube.fbx"));
    ASSERT_TRUE(frames_until([&] { return a->asset && b->asset && a->asset->uploaded && b->asset->uploaded; }));
    const i64 slot_a = a->asset->model_index;
    fs::Model *model_b = model_of(b->asset);
    const i64 offset_b = model_b->vertices_offset;
    const std::vector<fs::Model_Vertex> before = model_vertices(*model_b);
    ASSERT_TRUE(graph::remove_node(project.graph, &a->node));
    frame();
    EXPECT_EQ(project.assets.size(), 1u);
    EXPECT_EQ(ctx->sim_ctx.models[usize(slot_a)], nullptr);
    EXPECT_EQ(live_assets(), 1u);
    ASSERT_EQ(model_of(b->asset), model_b);
    EXPECT_EQ(model_b->vertices_offset, offset_b);
    EXPECT_EQ(model_b->transformed_vertices_offset, 0);
    const std::vector<fs::Model_Vertex> after = model_vertices(*model_b);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(fs::Model_Vertex)), 0);
    const auto in_use = [&] {
        return std::count_if(ctx->sim_ctx.model_arena.regions.begin(), ctx->sim_ctx.model_arena.regions.end(),
                             [](const fs::Arena_Region &r) { return !r.free; });
    };
    EXPECT_EQ(in_use(), 1);

    main::Project *other = main::new_project_with_graph(graph::new_context(&registry), false, 10);
    auto *c = graph::new_node<nodes::Node_Import>(&registry);
    graph::add_node(other->graph, &c->node);
    c->filename = dir.file("two.obj");
    ASSERT_TRUE(frames_until([&] { return c->asset && c->asset->uploaded; }, other));
    EXPECT_EQ(live_assets(), 2u);
    main::delete_project(other);
    EXPECT_EQ(live_assets(), 1u);
    EXPECT_EQ(in_use(), 1);
}

// FBX scenes through the same path: the cube's mesh has one vertex per corner of its twelve
// triangles, the camera file gives the node a camera output named after its camera, the rig's
// bone outputs follow its skeleton, and the animated file's stack is prepared while the node
// plays it.
TEST_F(Import_Nodes_Test, FbxScenesReachTheModelTheCameraOutputsAndTheAnimation) {
    nodes::Node_Import *cube = import_node(fbx_fixture("cube.fbx"));
    nodes::Node_Import *camera = import_node(fbx_fixture("camera.fbx"));
    graph::Output_Pin *stale = nodes::node_import_add_camera_pin(&camera->node, "Stale");
    nodes::node_import_add_camera_pin(&camera->node, "Extra");
    nodes::Node_Import *animated = import_node(fbx_fixture("animated.fbx"));
    animated->animated = true;
    animated->animation_index = 0;
    nodes::Node_Import *skinned = import_node(fbx_fixture("skinned.fbx"));
    nodes::node_import_add_bone_pin(&skinned->node, 0, "Bone3");
    nodes::node_import_add_bone_pin(&skinned->node, 1, "Bone9");
    nodes::node_import_add_mesh_pin(&skinned->node, 5, "Column");
    const auto all_uploaded = [&] {
        for (nodes::Node_Import *n : {cube, camera, animated, skinned})
            if (!n->asset || !n->asset->uploaded) return false;
        return true;
    };
    ASSERT_TRUE(frames_until(all_uploaded));

    const fs::Model *model = model_of(cube->asset);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->meshes.size(), 1u);
    EXPECT_EQ(model->meshes[0].name, "Cube");
    EXPECT_EQ(model->meshes[0].length, 36);
    EXPECT_EQ(model->vertices, 36);

    // The first camera output is relabelled in place (its links stay), the surplus one goes.
    EXPECT_EQ(labels(camera->camera_pins), (std::vector<std::string>{"Lens50"}));
    EXPECT_EQ(camera->camera_pins[0], stale);
    EXPECT_EQ(std::count(camera->node.outputs.begin(), camera->node.outputs.end(), stale), 1);
    ASSERT_EQ(camera->asset->cameras.size(), 1u);

    // A bone output keeps the bone of its label; one the skeleton lacks goes.
    const fs::Model *rig = model_of(skinned->asset);
    ASSERT_NE(rig, nullptr);
    ASSERT_EQ(rig->bones.size(), 6u);
    const auto bone3 = std::find_if(rig->bones.begin(), rig->bones.end(), [](const fs::Bone &b) { return b.name == "Bone3"; });
    ASSERT_NE(bone3, rig->bones.end());
    EXPECT_EQ(labels(skinned->bone_pins), (std::vector<std::string>{"Bone3"}));
    EXPECT_EQ(skinned->bone_indices, (nodes::Index_List{bone3 - rig->bones.begin()}));
    EXPECT_EQ(skinned->mesh_indices, (nodes::Index_List{0}));

    fs::Asset *asset = animated->asset;
    const fs::Model *moving = model_of(asset);
    ASSERT_NE(moving, nullptr);
    ASSERT_FALSE(asset->animations.empty());
    EXPECT_EQ(asset->prev_anim_index, 0);
    ASSERT_FALSE(moving->meshes.empty());
    EXPECT_EQ(moving->meshes[0].keyframe_anim_index, 0);
    animated->animated = false;
    frame();
    EXPECT_EQ(asset->prev_anim_index, -1);
    EXPECT_EQ(moving->meshes[0].keyframe_anim_index, -1);
}

// A skinned chain whose take is long (200 joints over 300,000 frames, two keys a curve: a 250 KB
// file) imports at the cost of its keys, not its frames times its joints (which were 2.9 GB
// of frames, then as much again of copies and twice that of matrices), and its bones move over
// the whole take: the last frame is the file's last key, frames apart differ, and the skinning
// matrices of a frame are its bone transforms times the inverse bind poses.
TEST_F(Import_Nodes_Test, ALongSkeletalTakeCostsItsKeysAndMovesOverAllItsFrames) {
    fumo_test::Fbx_Chain chain;
    chain.bones = 200, chain.frames = 300000, chain.keys = 2;
    const std::vector<unsigned char> bytes = fumo_test::fbx_chain_document(chain);
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("chain.fbx"), std::string(bytes.begin(), bytes.end())));
    nodes::Node_Import *n = import_node(dir.file("chain.fbx"));
    n->animated = true;
    n->animation_index = 0;
    ASSERT_TRUE(frames_until([&] { return n->asset && (n->asset->uploaded || !n->asset->failure.empty()); }));
    ASSERT_TRUE(n->asset->uploaded) << n->asset->failure;
    fs::Model *rig = model_of(n->asset);
    ASSERT_NE(rig, nullptr);
    ASSERT_EQ(rig->bones.size(), 200u);
    EXPECT_EQ(rig->skeleton_frames, 300000);
    EXPECT_LT(n->asset->charged, 64u << 20);
    const fs::Bone_Frame *first = fs::model_bone_frame(*rig, 0);
    ASSERT_NE(first, nullptr);
    const fs::Mat4 tip_first = first->xforms[199];
    const fs::Bone_Frame *late = fs::model_bone_frame(*rig, 299999);
    ASSERT_NE(late, nullptr);
    const fs::Mat4 tip_late = late->xforms[199];
    const fs::Bone_Frame *middle = fs::model_bone_frame(*rig, 150000);
    ASSERT_NE(middle, nullptr);
    float moved = 0, moved_half = 0;
    for (usize e = 12; e < 15; ++e) {
        moved += std::fabs(tip_late[e] - tip_first[e]);
        moved_half += std::fabs(middle->xforms[199][e] - tip_first[e]);
    }
    EXPECT_GT(moved, 1e-2f);
    EXPECT_GT(moved_half, 1e-3f);
    for (usize b : {usize(0), usize(99), usize(199)}) {
        const fs::Mat4 track = fs::mat4_mul(middle->xforms[b], rig->bones[b].inv_bind_pose);
        for (usize e = 0; e < 16; ++e) EXPECT_FLOAT_EQ(middle->tracks[b][e], track[e]) << b << " " << e;
    }
    // Frames past the take are its last.
    const fs::Bone_Frame *past = fs::model_bone_frame(*rig, 400000);
    ASSERT_NE(past, nullptr);
    EXPECT_EQ(past->frame, 299999);
}

// A mesh and a camera below a still chain of 200 joints over a long take (300,000 frames, two
// keys a curve) import at the cost of their keys, not a transform (two for the camera) a frame,
// and move over the whole take: the model's mesh follows its frames through the animation step,
// and a camera node controlled by the Import node takes the camera's place and its lens (20 mm
// at the first frame, 80 mm at the last, on 36 mm film).
TEST_F(Import_Nodes_Test, ALongTakeOfAMeshAndACameraCostsTheirKeysAndMovesOverAllItsFrames) {
    fumo_test::Fbx_Chain chain;
    chain.bones = 200, chain.frames = 300000, chain.keys = 2, chain.skinned = false, chain.camera = true;
    const std::vector<unsigned char> bytes = fumo_test::fbx_chain_document(chain);
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("chain.fbx"), std::string(bytes.begin(), bytes.end())));
    nodes::Node_Import *n = import_node(dir.file("chain.fbx"));
    n->animated = true;
    n->animation_index = 0;
    nodes::node_import_add_camera_pin(&n->node, "Lens");
    auto *camera = add<nodes::Node_Camera>();
    link(&n->node, "Lens", &camera->node, "Control");
    ASSERT_TRUE(frames_until([&] { return n->asset && (n->asset->uploaded || !n->asset->failure.empty()); }));
    ASSERT_TRUE(n->asset->uploaded) << n->asset->failure;
    EXPECT_LT(n->asset->charged, 64u << 20);
    fs::Model *model = model_of(n->asset);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->meshes.size(), 1u);
    fs::Mesh &mesh = model->meshes[0];
    ASSERT_EQ(mesh.keyframe_anim_index, 0);
    EXPECT_EQ(fs::keyframe_frame_count(mesh.keyframe_animations[0], 1), 300000u);
    ASSERT_EQ(n->asset->cameras.size(), 1u);
    EXPECT_EQ(n->asset->cameras[0].selected_frames, 300000);

    // The time of frame m, which the take plays at 30 frames a second.
    const auto at_frame = [](int m) { return (double(m) + 0.01) / 30; };
    std::vector<fs::Mat4> placed;
    for (const int m : {0, 150000, 299999}) {
        SCOPED_TRACE(m);
        fs::do_update_animations(ctx, at_frame(m));
        kam::FBX_Transform expected;
        ASSERT_TRUE(fs::keyframe_frame(mesh.keyframe_animations[0], u64(m), {&expected, 1}));
        const fs::Mat4 want = fs::fbx_transform_to_matrix(expected);
        for (usize e = 12; e < 15; ++e) EXPECT_NEAR(mesh.curr_mat[e], want[e], 1e-3f) << e;
        placed.push_back(mesh.curr_mat);

        n->asset->timeline_time = at_frame(m);
        camera->node.vtable->update(&camera->node);
        ASSERT_TRUE(camera->had_camera_control);
        const double focal = 20 + 60 * double(m) / 299999;
        EXPECT_NEAR(camera->field_of_view, 2 * std::atan(18 / focal) * 180 / M_PI, 0.1);
    }
    float moved = 0, moved_half = 0;
    for (usize e = 12; e < 15; ++e) {
        moved += std::fabs(placed[2][e] - placed[0][e]);
        moved_half += std::fabs(placed[1][e] - placed[0][e]);
    }
    EXPECT_GT(moved, 1e-2f);
    EXPECT_GT(moved_half, 1e-3f);
}

// A blend shape whose weight runs from 0 to 100 % over a long take (300,000 frames) imports at
// the cost of its shape, its keys and its corners, not its vertices a frame (a 40 x 40 grid's
// were 700 KB a frame, 200 GB in all), and the animation step puts each frame's vertices in the
// model buffer: the shape lifts every point by one unit along z at full weight, so z follows
// the weight over the whole take. The model's bounds cover the lifted grid.
TEST_F(Import_Nodes_Test, ALongBlendShapeCostsItsKeysAndMovesItsVerticesOverAllItsFrames) {
    const std::vector<unsigned char> bytes = fumo_test::shape_document({{{0, 0}, {299999, 100}}}, 0x04, 40);
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("shapes.fbx"), std::string(bytes.begin(), bytes.end())));
    nodes::Node_Import *n = import_node(dir.file("shapes.fbx"));
    n->animated = true;
    n->animation_index = 0;
    ASSERT_TRUE(frames_until([&] { return n->asset && (n->asset->uploaded || !n->asset->failure.empty()); }));
    ASSERT_TRUE(n->asset->uploaded) << n->asset->failure;
    EXPECT_LT(n->asset->charged, 64u << 20);
    fs::Model *model = model_of(n->asset);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->meshes.size(), 1u);
    fs::Mesh &mesh = model->meshes[0];
    ASSERT_TRUE(mesh.vertex_anim);
    ASSERT_EQ(mesh.vertex_anim_index, 0);
    ASSERT_EQ(mesh.vertex_animations[0].n_frames, 300000);
    ASSERT_EQ(mesh.length, 6 * 39 * 39);
    // The grid spans one file unit in x and y; lifted, as much in z. The model's vertices are in
    // the file's units, its bounds in the scene's.
    const float unit = model->bounds.max_extent[0] - model->bounds.min_extent[0];
    ASSERT_GT(unit, 0.0f);
    EXPECT_NEAR(model->bounds.min_extent[2], 0.0f, 1e-4f * unit);
    EXPECT_NEAR(model->bounds.max_extent[2], unit, 1e-4f * unit);

    const auto at_frame = [](int m) { return (double(m) + 0.01) / 30; };
    for (const int m : {0, 1, 150000, 299998, 7}) {
        SCOPED_TRACE(m);
        fs::do_update_animations(ctx, at_frame(m));
        std::vector<fs::Model_Vertex> vertices(usize(mesh.length));
        gl::api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        gl::api.GetNamedBufferSubData(ctx->sim_ctx.ssbo_model,
                                      GLintptr(model->vertices_offset + mesh.curr_offset * fs::model_vertex_bytes),
                                      GLsizeiptr(mesh.length * fs::model_vertex_bytes), vertices.data());
        // The frame pair and the part of the way between them that the model plays at that
        // time; frame times accumulate in f32, some milliseconds off by the last frames.
        i64 current = 0, next = 0;
        const f32 t = fs::animation_frame_at_time(at_frame(m), model->loop_animation, model->override_fps,
                                                  model->frame_rate, model->frame_offset, model->duration_offset,
                                                  &n->asset->animations[0], &current, &next);
        const double weight = ((1 - double(t)) * double(current) + double(t) * double(next)) / 299999;
        for (const fs::Model_Vertex &v : vertices) {
            ASSERT_NEAR(v.position[2], weight, m < 1000 ? 1e-6 : 5e-3);
            ASSERT_EQ(v.position[3], 1.0f);
        }
    }
}

// An Import node's "Geometry" as the shape of a particle emitter, through the frame's steps:
// once the file has arrived, the particles are born on the model's triangles (the triangle at
// z = 0, or the quad's two at z = 1), wherever the node's transform puts them.
TEST_F(Import_Nodes_Test, ParticlesAreEmittedOnTheImportedTriangles) {
    Minimal m = add_minimal_scene();
    graph::unlink_pin(graph::Any_Pin_Ptr(nodes::find_input_pin_by_label(m.scene, "Volume")));
    link(&m.sim->node, "Volume", m.scene, "Volume");
    m.sim->requested_num_voxels = {32, 32, 32};
    m.sim->requested_voxel_size = 1;
    m.sim->requested_upscaling = fs::Upscaler_Setting::None;
    m.sim->should_apply_new_resolution = true;
    auto *e = add<nodes::Node_Particles_Emitter>();
    link(&e->node, "Particle Emitter", &m.sim->node, "Emitters");
    e->part_emitter_active = true;
    e->part_emission_rate = 20000;
    e->part_emission_jitter = 0;
    e->part_speed_scale = 0;
    e->part_gravity_intensity = 0;
    e->part_min_speed = e->part_max_speed = {0, 0, 0};
    nodes::Node_Import *n = import_node(dir.file("two.obj"));
    n->curr_xform.position = {4, 5, 6};
    n->prev_xform = n->curr_xform;  // standing still
    link(&n->node, "Geometry", &e->node, "Shape");
    project.playing = true;

    // The model takes the node's transform on the frame after its upload.
    ASSERT_TRUE(frames_until([&] { return n->asset && n->asset->uploaded; }));
    std::vector<std::array<f32, 3>> born;
    for (int f = 0; f < 10 && born.empty(); ++f) {
        frame();
        main::do_simulation_setup(&project, ctx, fs::Draw_Mode::No_Render, project.time);
        fs::do_simulation(ctx, fs::Draw_Mode::No_Render, project.time);
        project.time += 1.0 / 60;
        if (ctx->gpu_particles_ctx.ssbo == 0) continue;  // no particle yet, so no pool
        const i64 pool = ctx->gpu_particles_ctx.pool_size;
        std::vector<std::array<f32, 24>> records(static_cast<usize>(pool));
        gl::api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        gl::api.GetNamedBufferSubData(ctx->gpu_particles_ctx.ssbo, 0, GLsizeiptr(pool * 96), records.data());
        for (const auto &r : records)
            if (r[7] > 0) born.push_back({r[0], r[1], r[2]});  // alive: a lifetime above 0
    }
    ASSERT_EQ(ctx->sim_ctx.particles_emitters_data.size(), 1u);
    EXPECT_EQ(ctx->sim_ctx.particles_emitters_data[0].part_emission_type, fs::Particle_Emission_Type::From_Polygons);
    ASSERT_GT(born.size(), 20u);
    usize on_tri = 0, on_quad = 0;
    for (const std::array<f32, 3> &w : born) {
        // Back into the file's coordinates.
        const f32 x = w[0] - 4, y = w[1] - 5, z = w[2] - 6;
        const f32 eps = 1e-3f;
        const bool tri = std::abs(z) < eps && x > -eps && y > -eps && x + y < 1 + eps;
        const bool quad = std::abs(z - 1) < eps && x > -eps && y > -eps && x < 2 + eps && y < 2 + eps;
        EXPECT_TRUE(tri || quad) << x << " " << y << " " << z;
        on_tri += tri;
        on_quad += quad;
    }
    // Triangles are chosen uniformly: one of three is the small one.
    EXPECT_GT(on_tri, 0u);
    EXPECT_GT(on_quad, on_tri);
}

}  // namespace
}  // namespace setup_test
