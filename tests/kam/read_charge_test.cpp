// What every reader allocates is charged to the one import budget before it is allocated: a file
// whose decoded size passes what is left is refused in words naming the figure and the bound,
// nothing stays charged after a failure, a completed read's charge goes with its asset, and an
// allocation the system refuses after its charge fitted fails the read in words, not the program.
#include "kam_test.h"

#include "context/fbx_document.h"
#include "core/format.h"
#include "kam/volume.h"
#include "support/fbx_chain_document.h"
#include "support/fbx_shape_document.h"

#define ALLOC_COUNTER_READ_ONLY
#include "alloc_counter.h"

#include <cstring>

namespace {

using namespace kam_test;
using kam::Model_Kind;
using kam::Status;

constexpr u64 SMALL_BUDGET = u64(1) << 20;
constexpr u64 FBX_SIMULATOR_OPTIONS = 1575;  // what the simulator's Import node asks: meshes, skeletons, bakes

// One reader's files: one whose decoded size passes SMALL_BUDGET, one that fits.
struct Reader_Case {
    const char *name;
    const char *extension;
    const char *handler;  // empty: chosen by content
    Model_Kind kind;
    u64 flags;
    std::vector<u8> large;
    std::vector<u8> small;
    const char *words;  // what the refusal of the large file names before the figure
    u64 held_at_most = u64(64) << 10;  // what the small file's model holds, its scratch given back
};

std::vector<u8> text_bytes(const std::string &s) { return {s.begin(), s.end()}; }

std::vector<u8> obj_file(u32 positions) {
    std::string s;
    for (u32 i = 0; i < positions; i++) s += "v 0 0 0\n";
    s += "f 1 2 3\n";
    return text_bytes(s);
}

std::vector<u8> fga_file(u32 x, u32 y, u32 z, u32 lines) {
    std::string s = core::format("%v,%v,%v,\n-1,-1,-1,\n1,1,1,\n", x, y, z);
    for (u32 i = 0; i < lines; i++) s += "0,0,0,\n";
    return text_bytes(s);
}

std::vector<u8> vdb_file(u32 leaves) {
    kam::Volume *volume = kam::volume_new(0, 1.0f, "1.0.0");
    kam::Grid *grid = kam::volume_add_grid(volume, "density", kam::Voxel_Type::F32, kam::grid_class_fog_volume, {},
                                           kam::grid_transform_identity);
    for (u32 i = 0; i < leaves; i++) {
        kam::Leaf *leaf = kam::grid_alloc_leaf(grid);
        for (u32 n = 0; n < 512; n++) {
            kam::mask_set(leaf->active_mask, n);
            const float v = 1.0f;
            std::memcpy(leaf->data + n * 4, &v, 4);
        }
        leaf->active_count = 512;
        leaf->local_min = {0, 0, 0};
        leaf->local_max = {7, 7, 7};
        EXPECT_TRUE(kam::grid_insert_leaf(grid, kam::Voxel_Coord{core::i64(i % 64) * 8, core::i64(i / 64) * 8, 0}, leaf));
    }
    std::vector<u8> bytes;
    EXPECT_EQ(kam::vdb_write_bytes(*volume, &bytes), kam::Vdb_Error::None);
    kam::volume_free(volume);
    return bytes;
}

// An ASCII file of one curve of `keys` keys, its times rising a tick a key, its values zeros.
std::vector<u8> ascii_curve_file(u32 keys) {
    std::string s = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\nObjects:  {\n"
                    "\tAnimationCurve: 5003, \"AnimCurve::\", \"\" {\n";
    for (const char *name : {"KeyTime", "KeyValueFloat"}) {
        s += core::format("\t\t%v: *%v {\n\t\t\ta: ", name, keys);
        for (u32 k = 0; k < keys; k++) {
            if (k) s += ',';
            s += name[3] == 'T' ? std::to_string(k) : std::string("0");
        }
        s += "\n\t\t}\n";
    }
    s += "\t}\n}\n";
    return text_bytes(s);
}

// An ASCII file of `nodes` empty Null nodes below the root, each with its translation, all taking
// their other properties from one template of `template_properties` numbers.
std::vector<u8> ascii_node_fan_file(u32 nodes, u32 template_properties) {
    std::string s = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\nDefinitions:  {\n"
                    "\tObjectType: \"Model\" {\n\t\tPropertyTemplate: \"FbxNode\" {\n\t\t\tProperties70:  {\n";
    for (u32 k = 0; k < template_properties; k++)
        s += core::format("\t\t\t\tP: \"Property%v\", \"Vector3D\", \"Vector\", \"\",0,0,0\n", k);
    s += "\t\t\t}\n\t\t}\n\t}\n}\nObjects:  {\n";
    for (u32 n = 0; n < nodes; n++)
        s += core::format("\tModel: %v, \"Model::Node%v\", \"Null\" {\n\t\tProperties70:  {\n"
                          "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",%v,0,0\n\t\t}\n\t}\n",
                          1000 + n, n, n);
    s += "}\nConnections:  {\n";
    for (u32 n = 0; n < nodes; n++) s += core::format("\tC: \"OO\",%v,0\n", 1000 + n);
    s += "}\n";
    return text_bytes(s);
}

class Read_Charge : public Kam_Test {
  protected:
    void SetUp() override {
        Kam_Test::SetUp();
        kam::budget_init(kam::import_budget(&ctx), SMALL_BUDGET);
    }

    // An image written by the named writer through the context.
    std::vector<u8> image_file(const char *writer, kam::Image_Format format, u32 w, u32 h, bool zeros) {
        const std::vector<u8> pixels =
            zeros ? std::vector<u8>(kam::image_format_byte_size(format, w, h), 0) : pattern(format, w, h);
        kam::Image *image = make_image(format, w, h, pixels);
        const std::string path = file(core::format("made%v.%v", made++, writer));
        EXPECT_EQ(write_model(path, writer, image), Status::COMPLETED) << writer;
        kam::image_free(image);
        return read_native(path);
    }

    std::vector<Reader_Case> cases() {
        using F = kam::Image_Format;
        const u64 raw_flags = kam::raw_options_to_flags({600, 600, u16(F::RGBA_UNORM8), 0});
        const u64 raw_small = kam::raw_options_to_flags({4, 4, u16(F::RGBA_UNORM8), 0});
        std::vector<u8> raw_large(600 * 600 * 4, 7), raw_little(4 * 4 * 4, 7);
        return {
            {"OBJ", "obj", "OBJ", Model_Kind::SCENE, 0, obj_file(40000), obj_file(3), "its records need "},
            {"PNG", "png", "", Model_Kind::IMAGE, 0, image_file("PNG", F::SRGB, 800, 800, true),
             image_file("PNG", F::SRGB, 8, 8, false), "its 800 x 800 pixels need "},
            {"JPG", "jpg", "", Model_Kind::IMAGE, 0, image_file("JPG", F::SRGB, 800, 800, true),
             image_file("JPG", F::SRGB, 8, 8, false), "its 800 x 800 pixels need "},
            {"EXR", "exr", "", Model_Kind::IMAGE, 0, image_file("EXR", F::RGBA_F32, 300, 300, true),
             image_file("EXR", F::RGBA_F32, 8, 8, false), "its 1 layers' pixels need "},
            {"KIM", "kim", "", Model_Kind::IMAGE, 0, image_file("KIM", F::RGBA_UNORM8, 400, 400, false),
             image_file("KIM", F::RGBA_UNORM8, 8, 8, false), "its 1 layers need "},
            {"RAW", "raw", "RAW", Model_Kind::IMAGE, raw_flags, raw_large, {}, "pixels need "},
            {"RAW small", "raw", "RAW", Model_Kind::IMAGE, raw_small, {}, raw_little, ""},
            {"FGA", "fga", "FGA", Model_Kind::VECTOR_FIELD, 0, fga_file(70, 10, 100, 12000), fga_file(2, 2, 2, 8),
             "its 70 x 10 x 100 cells need "},
            {"VDB", "vdb", "", Model_Kind::VOLUME, 0, vdb_file(600), vdb_file(2), "its tree ",
             u64(512) << 10},
            {"FBX", "fbx", "FBX", Model_Kind::SCENE, FBX_SIMULATOR_OPTIONS, fumo_test::fbx_zero_array_document(200000), fumo_test::fbx_chain_document({}),
             "its arrays and records need "},
        };
    }

    // Reads the file; its status, failure and resource (disposed by the caller).
    kam::Resource *read(const Reader_Case &c, const std::vector<u8> &bytes, const char *tag) {
        const std::string name = core::format("%v_%v.%v", c.name, tag, c.extension);
        EXPECT_TRUE(write_file(name, bytes));
        kam::Resource *r = kam::read_file(&ctx, file(name), c.kind, c.handler, c.flags);
        EXPECT_NE(r, nullptr);
        (void)kam::resource_wait_status(r);
        return r;
    }

    void dispose_and_settle(kam::Resource *r) {
        kam::dispose(r);
        kam::wait_for_requests(&ctx);
    }

    int made = 0;
};

// Each reader refuses a file whose decoded size passes the budget, in the budget's words; what
// it charged is given back, and a file that fits holds its charge until its asset is freed.
TEST_F(Read_Charge, every_reader_refuses_what_passes_the_budget_and_gives_every_charge_back) {
    kam::Memory_Budget *budget = kam::import_budget(&ctx);
    const std::string bound = kam::budget_bound_text(budget);
    for (const Reader_Case &c : cases()) {
        SCOPED_TRACE(c.name);
        if (!c.large.empty()) {
            kam::Resource *r = read(c, c.large, "large");
            EXPECT_EQ(kam::resource_wait_status(r), Status::MALFORMED);
            const std::string failure(kam::resource_failure_reason(r));
            EXPECT_NE(failure.find(c.words), std::string::npos) << failure;
            EXPECT_NE(failure.find(" bytes), more than the "), std::string::npos) << failure;
            EXPECT_NE(failure.find("left of the import memory budget of " + bound), std::string::npos) << failure;
            EXPECT_EQ(failure.find("damaged"), std::string::npos) << failure;
            dispose_and_settle(r);
            EXPECT_EQ(kam::budget_charged(budget), 0u) << "after the refusal";
        }
        if (!c.small.empty()) {
            kam::Resource *r = read(c, c.small, "small");
            EXPECT_EQ(kam::resource_wait_status(r), Status::COMPLETED) << kam::resource_failure(r);
            EXPECT_GT(kam::budget_charged(budget), 0u) << "the model holds its charge";
            EXPECT_LE(kam::budget_charged(budget), c.held_at_most) << "scratch given back";
            dispose_and_settle(r);
            EXPECT_EQ(kam::budget_charged(budget), 0u) << "after the asset was freed";
        }
    }
}

// An allocation the system refuses although its charge fitted (the seam throws std::bad_alloc
// where the charged allocation would be made): the read fails in words, the program runs on,
// nothing stays charged and nothing leaks (the leak checker of the sanitizer build).
TEST_F(Read_Charge, an_allocation_refused_after_its_charge_fails_the_read_in_words) {
    kam::Memory_Budget *budget = kam::import_budget(&ctx);
    for (const Reader_Case &c : cases()) {
        const std::vector<u8> &bytes = c.small.empty() ? c.large : c.small;
        if (std::string_view(c.name) == "RAW") continue;  // "RAW small" reads the same way
        // Every charge of the read in turn, until the read has fewer charges than that.
        bool completed = false;
        for (u32 after = 0; after < 32 && !completed; after++) {
            SCOPED_TRACE(core::format("%v, charge %v", c.name, after));
            kam::budget_fail_allocation(budget, after);
            kam::Resource *r = read(c, bytes, "seam");
            const Status status = kam::resource_wait_status(r);
            const std::string failure(kam::resource_failure_reason(r));
            // A read with fewer charges than `after` completes; the seam is then disarmed.
            if (status == Status::COMPLETED) {
                EXPECT_GT(after, 0u);
                completed = true;
                dispose_and_settle(r);
                kam::budget_init(budget, SMALL_BUDGET);
                EXPECT_EQ(kam::budget_charged(budget), 0u);
                continue;
            }
            EXPECT_EQ(status, Status::MALFORMED);
            EXPECT_NE(failure.find("more memory than the system gave"), std::string::npos) << failure;
            dispose_and_settle(r);
            EXPECT_EQ(kam::budget_charged(budget), 0u);
        }
        EXPECT_TRUE(completed) << c.name << ": a read of more than 32 charges";
    }
    // A reader that fits and reads on: the context is still whole.
    const Reader_Case c = cases().front();
    kam::Resource *r = read(c, c.small, "after");
    EXPECT_EQ(kam::resource_wait_status(r), Status::COMPLETED) << kam::resource_failure(r);
    dispose_and_settle(r);
    EXPECT_EQ(kam::budget_charged(budget), 0u);
}

// The heap at its peak between two changes of a budget, beyond what it held when the watch
// began, against what the budget held over that span: every step of a read charges before it
// allocates and gives back after it frees, so no span may hold more than its charge (but for
// the small records no reader charges: STEP_SLACK). And each step's own: what a span grows
// beyond what the heap held when it began is no more than the charge that began it (nothing
// for a release). A budget that follows the machine holds each charge to the room left at that
// moment, so a charge that pays for memory made after a later charge, or memory freed and made
// again under a charge that does not count it, takes room that charge was never held to.
constexpr long long STEP_SLACK = 4 << 20;
struct Step_Watch {
    long long start = 0;
    int spans = 0;
    long long worst = 0;  // the most a span's peak passed its charge by
    int worst_span = -1;
    long long worst_peak = 0;
    u64 worst_charge = 0;
    long long span_live = 0;  // the heap when the span began
    u64 span_charge = 0;      // what the change that began it charged
    long long worst_step = 0;  // the most a span grew past its own charge
    int worst_step_span = -1;
    long long worst_growth = 0;
    u64 worst_step_charge = 0;
};
Step_Watch step_watch;
// A watch that begins now, before the read's first charge.
void begin_watch() {
    step_watch = {};
    step_watch.start = step_watch.span_live = alloc_counter::live.load();
    alloc_counter::restart_peak();
}
void end_span(u64 held) {
    Step_Watch &w = step_watch;
    const long long top = alloc_counter::peak.load();
    const long long peak = top - w.start;
    if (peak - (long long)held > w.worst || w.worst_span < 0) {
        w.worst = peak - (long long)held;
        w.worst_span = w.spans;
        w.worst_peak = peak;
        w.worst_charge = held;
    }
    const long long growth = top - w.span_live;
    if (growth - (long long)w.span_charge > w.worst_step || w.worst_step_span < 0) {
        w.worst_step = growth - (long long)w.span_charge;
        w.worst_step_span = w.spans;
        w.worst_growth = growth;
        w.worst_step_charge = w.span_charge;
    }
    w.spans++;
    alloc_counter::restart_peak();
    w.span_live = alloc_counter::live.load();
}
void watch_budget(u64 before, u64 after) {
    end_span(before);
    step_watch.span_charge = after > before ? after - before : 0;
}
// Both measures of the watch, after its read.
void expect_steps_within_their_charges() {
    const Step_Watch &w = step_watch;
    EXPECT_LE(w.worst, STEP_SLACK) << "span " << w.worst_span << " of " << w.spans << " peaked at " << w.worst_peak
                                   << " bytes under a charge of " << w.worst_charge;
    EXPECT_LE(w.worst_step, STEP_SLACK) << "span " << w.worst_step_span << " of " << w.spans << " grew by "
                                        << w.worst_growth << " bytes after a charge of " << w.worst_step_charge;
}

// What each step of an FBX read holds at its peak is no more than it was charged, for takes
// whose curves hold millions of keys and for a large mesh with a blend shape under two nodes:
// the file's bytes, its document, its scene's curves and meshes, the takes' copies, the mesh's
// lists and instances, and the end that frees the document before giving its charge back.
TEST_F(Read_Charge, each_step_of_an_fbx_read_holds_no_more_than_its_charge) {
    kam::Memory_Budget *budget = kam::import_budget(&ctx);
    fumo_test::Fbx_Chain linear, cubic;
    linear.bones = 1;
    linear.keys = 2000000;
    cubic.bones = 2;
    cubic.keys = 400000;
    cubic.cubic = true;
    cubic.animated = {"Lcl Rotation", "Lcl Scaling"};
    struct Case {
        const char *name;
        std::vector<u8> file;
    };
    const Case cases[] = {
        {"linear keys", fumo_test::fbx_chain_document(linear)},
        {"cubic keys on two channels", fumo_test::fbx_chain_document(cubic)},
        // A mesh of 180,000 quads under two nodes, one blend shape moving it over four frames.
        {"a shaped mesh's instances", fumo_test::shape_document({{{0, 0}, {3, 100}}}, 0x04, 300, 0, 2)},
        // Read as text: each array's lists as read, then the scene's build in one charge.
        {"an ASCII file's curve", ascii_curve_file(600000)},
        // Many small records: each node's object, its properties and its place in the tree are
        // charged with the document (which the file's arrays alone left uncharged), and each
        // node indexes its own properties, its template's held once for all of them.
        {"a fan of empty nodes", fumo_test::fbx_node_tree_document(1, 30000)},
        {"an ASCII file's fan of empty nodes", ascii_node_fan_file(30000, 60)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        kam::budget_init(budget, u64(4) << 30);
        ASSERT_TRUE(write_file("keys.fbx", k.file));
        begin_watch();
        budget->watch = &watch_budget;
        kam::Resource *r = kam::read_file(&ctx, file("keys.fbx"), Model_Kind::SCENE, "FBX", FBX_SIMULATOR_OPTIONS);
        ASSERT_NE(r, nullptr);
        const Status status = kam::resource_wait_status(r);
        budget->watch = nullptr;
        end_span(kam::budget_charged(budget));
        EXPECT_EQ(status, Status::COMPLETED) << kam::resource_failure(r);
        EXPECT_GT(step_watch.spans, 3);
        expect_steps_within_their_charges();
        dispose_and_settle(r);
    }
    // Under a budget that holds the file but not its document with the scene's build (the keys'
    // times and values as converted and the curves' lists), the read is refused in words before
    // any array is inflated, in the one charge both take, and gives every charge back.
    kam::budget_init(budget, u64(300) << 20);
    ASSERT_TRUE(write_file("keys.fbx", cases[0].file));
    kam::Resource *r = kam::read_file(&ctx, file("keys.fbx"), Model_Kind::SCENE, "FBX", FBX_SIMULATOR_OPTIONS);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(kam::resource_wait_status(r), Status::MALFORMED);
    const std::string failure(kam::resource_failure_reason(r));
    EXPECT_NE(failure.find("its arrays and records need 358.3 MB (358"), std::string::npos) << failure;
    EXPECT_NE(failure.find("left of the import memory budget of"), std::string::npos) << failure;
    dispose_and_settle(r);
    EXPECT_EQ(kam::budget_charged(budget), 0u);
}

// The most the budget held while watched.
u64 most_held = 0;
void note_most_held(u64, u64 after) { most_held = std::max(most_held, after); }

// A node tree past the reader's depth bound is refused in words from the outline of its records,
// before its document or any object is charged and built: the read never holds more than the
// file's bytes and the outline's lists of ids. Its links in the file's order or backwards, and
// bound exactly: a tree at the bound is read.
TEST_F(Read_Charge, a_node_tree_past_its_depth_bound_is_refused_before_it_is_built) {
    kam::Memory_Budget *budget = kam::import_budget(&ctx);
    struct Case {
        const char *name;
        int levels, children;
        bool backwards, refused;
    };
    const Case cases[] = {
        // The deepest of 1001 levels has 1000 above it, the root not counted.
        {"1002 levels of 3 nodes", 1002, 3, false, true},
        {"1002 levels of 3 nodes, linked backwards", 1002, 3, true, true},
        {"1001 levels of 3 nodes", 1001, 3, false, false},
        {"1001 levels of 3 nodes, linked backwards", 1001, 3, true, false},
        {"3000 levels of 3 nodes", 3000, 3, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kam::budget_init(budget, u64(4) << 30);
        const std::vector<u8> bytes = fumo_test::fbx_node_tree_document(c.levels, c.children, 60, c.backwards);
        ASSERT_TRUE(write_file("tree.fbx", bytes));
        most_held = 0;
        budget->watch = &note_most_held;
        kam::Resource *r = kam::read_file(&ctx, file("tree.fbx"), Model_Kind::SCENE, "FBX", FBX_SIMULATOR_OPTIONS);
        ASSERT_NE(r, nullptr);
        const Status status = kam::resource_wait_status(r);
        budget->watch = nullptr;
        const std::string failure(kam::resource_failure_reason(r));
        if (c.refused) {
            EXPECT_EQ(status, Status::MALFORMED);
            EXPECT_NE(failure.find("the node tree is deeper than 1000 levels"), std::string::npos) << failure;
            // The document alone would hold a copy of the file and every record of it, beside the
            // file's bytes.
            EXPECT_LT(most_held, 2 * bytes.size()) << "of a file of " << bytes.size() << " bytes";
        } else {
            EXPECT_EQ(status, Status::COMPLETED) << failure;
            EXPECT_GT(most_held, 2 * bytes.size());
        }
        dispose_and_settle(r);
        EXPECT_EQ(kam::budget_charged(budget), 0u);
    }
}

// The other readers' steps likewise, on files that fit a large budget: each step charges before
// it allocates and gives back after it frees.
TEST_F(Read_Charge, each_step_of_every_readers_read_holds_no_more_than_its_charge) {
    kam::Memory_Budget *budget = kam::import_budget(&ctx);
    using F = kam::Image_Format;
    const u64 raw_flags = kam::raw_options_to_flags({2000, 2000, u16(F::RGBA_UNORM8), 0});
    const Reader_Case cases[] = {
        {"OBJ", "obj", "OBJ", Model_Kind::SCENE, 0, obj_file(400000), {}, ""},
        {"PNG", "png", "", Model_Kind::IMAGE, 0, image_file("PNG", F::SRGB, 2000, 2000, false), {}, ""},
        {"JPG", "jpg", "", Model_Kind::IMAGE, 0, image_file("JPG", F::SRGB, 2000, 2000, false), {}, ""},
        {"EXR", "exr", "", Model_Kind::IMAGE, 0, image_file("EXR", F::RGBA_F32, 1000, 1000, false), {}, ""},
        {"KIM", "kim", "", Model_Kind::IMAGE, 0, image_file("KIM", F::RGBA_UNORM8, 2000, 2000, false), {}, ""},
        {"RAW", "raw", "RAW", Model_Kind::IMAGE, raw_flags, std::vector<u8>(2000 * 2000 * 4, 7), {}, ""},
        {"FGA", "fga", "FGA", Model_Kind::VECTOR_FIELD, 0, fga_file(100, 100, 100, 1000000), {}, ""},
        {"VDB", "vdb", "", Model_Kind::VOLUME, 0, vdb_file(6000), {}, ""},
    };
    for (const Reader_Case &c : cases) {
        SCOPED_TRACE(c.name);
        kam::budget_init(budget, u64(4) << 30);
        const std::string name = std::string("big.") + c.extension;
        ASSERT_TRUE(write_file(name, c.large));
        begin_watch();
        budget->watch = &watch_budget;
        kam::Resource *r = kam::read_file(&ctx, file(name), c.kind, c.handler, c.flags);
        ASSERT_NE(r, nullptr);
        const Status status = kam::resource_wait_status(r);
        budget->watch = nullptr;
        end_span(kam::budget_charged(budget));
        EXPECT_EQ(status, Status::COMPLETED) << kam::resource_failure(r);
        expect_steps_within_their_charges();
        dispose_and_settle(r);
    }
}

}  // namespace
