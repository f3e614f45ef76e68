/*
 * Checks how labels, integers and pointers become ids, how state is kept under those ids, and how
 * the arena hands out memory. An id is hashed from its parent, the top of the id stack or the root
 * seed when the stack is empty, and the same kind of id keys the state map. Tests that need a
 * context create and destroy their own, without a window or a frame. Destroying it also runs the
 * finalizers, which report through a file-level pointer that has to be set first.
 */
#include "kui/kui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Multiplier of the hash step, h = (h ^ byte) * prime, wrapping at 64 bits. Expected ids are
// rebuilt with it here instead of being read back from the library.
constexpr kui::u64 prime = 0x100000001b3ull;

TEST(Identity, Labels) {
    const kui::u64 root = kui::id_seed;
    // One step worked by hand: 0x61 is the byte of "a".
    const kui::u64 a = (root ^ 0x61) * prime;
    const struct {
        const char *label;
        kui::u64 expected;
    } cases[] = {
        {"", root},
        {"a", a},
        {"###a", a},
        {"Save###a", a},
        {"####a", a},  // restarts again before the "a"
    };
    for (const auto &c : cases) EXPECT_EQ(kui::hash_label(root, c.label), c.expected) << c.label;

    // Text before a "###" is display only, so a translated label keeps its id. Two hashes do not
    // restart the hash, and neither does a "###" at the very end.
    const struct {
        const char *x, *y;
        bool equal;
    } pairs[] = {
        {"abc###x", "def###x", true},
        {"Save###save_button", "Sichern###save_button", true},
        {"####x", "###x", true},
        {"abc##x", "def##x", false},
        {"ab###", "cd###", false},  // nothing follows: hashed whole
    };
    for (const auto &p : pairs)
        EXPECT_EQ(kui::hash_label(root, p.x) == kui::hash_label(root, p.y), p.equal) << p.x << " " << p.y;
    // ab### is hashed over all five bytes.
    kui::u64 h = root;
    for (char c : std::string("ab###")) h = (h ^ kui::u64(c)) * prime;
    EXPECT_EQ(kui::hash_label(root, "ab###"), h);
}

// Every label of up to ten bytes of "#" and "a", and longer ones, against the definition: the
// bytes after the last "###" that more bytes follow, hashed from the seed.
TEST(Identity, LabelsOfEveryHashPattern) {
    auto reference = [](kui::u64 seed, const std::string &label) {
        std::size_t start = 0;
        // The strict bound demands a byte after the marker. In "####a" both s = 0 and s = 1 match
        // and the later one wins, so only "a" is hashed; in "ab###" the marker would need s = 2,
        // which the bound excludes.
        for (std::size_t s = 0; s + 3 < label.size(); ++s)
            if (label.compare(s, 3, "###") == 0) start = s + 3;
        kui::u64 h = seed;
        // Going through unsigned char keeps a byte such as 0xff from being sign-extended into the
        // upper bits.
        for (std::size_t i = start; i < label.size(); ++i) h = (h ^ kui::u64(static_cast<unsigned char>(label[i]))) * prime;
        return h;
    };
    // A seed other than the root shows that a restart returns to the seed passed in, not to
    // id_seed.
    const kui::u64 seed = kui::hash_label(kui::id_seed, "Main");
    for (int length = 0; length <= 10; ++length) {
        for (int bits = 0; bits < (1 << length); ++bits) {
            std::string label;
            // Bit i picks character i, so length 3 with bits 5 gives "#a#". Lengths 0 to 10 make
            // 2047 labels.
            for (int i = 0; i < length; ++i) label += (bits >> i & 1) ? '#' : 'a';
            ASSERT_EQ(kui::hash_label(seed, label), reference(seed, label)) << label;
        }
    }
    // In the run of 40 hashes the last marker with a byte behind it starts at 36, so a single "#"
    // is hashed.
    const std::string longer[] = {"##layer_visibility_toggle", "Export Simulation###export_simulation_button",
                                  "\xc3\xa9t\xc3\xa9###\xff", std::string(37, '#') + "x", std::string(40, '#')};
    for (const std::string &label : longer) EXPECT_EQ(kui::hash_label(seed, label), reference(seed, label)) << label;
}

TEST(Identity, StackIntegersAndPointers) {
    kui::Context *ctx = kui::create_context();
    // Fixed values on an empty id stack, so any change to how integers are hashed shows up here.
    const std::pair<kui::i64, kui::u64> ints[] = {
        {1, 0x89cd31291d2aefa4}, {2, 0xe6bd86443df8ce07}, {3, 0xc7c2bf3b330983e6}};
    for (auto [n, id] : ints) {
        EXPECT_EQ(kui::get_id_int(ctx, n), id);
        EXPECT_EQ(ctx->last_id, id);
    }
    // Equal labels under different parents differ; an empty label is its parent.
    kui::u64 root_x = kui::get_id(ctx, "x");
    kui::u64 parent = kui::push_id(ctx, "window");
    EXPECT_EQ(kui::get_id(ctx, ""), parent);
    EXPECT_NE(kui::get_id(ctx, "x"), root_x);
    EXPECT_EQ(kui::get_id(ctx, "x"), kui::hash_label(parent, "x"));
    kui::pop_id(ctx);
    EXPECT_EQ(kui::get_id(ctx, "x"), root_x);

    // Static, because pointers into the stack are rejected as identities: their addresses are
    // reused from frame to frame.
    static int lives_across_frames;
    ctx->stack_base_ptr = &parent;
    kui::u64 p = kui::push_id_ptr(ctx, &lives_across_frames);
    kui::pop_id(ctx);
    // A pointer's id equals that of its address taken as an integer, under the same parent; hence
    // the pop first.
    EXPECT_EQ(p, kui::get_id_int(ctx, kui::i64(reinterpret_cast<std::uintptr_t>(&lives_across_frames))));
    EXPECT_EQ(kui::get_id_ptr(ctx, &lives_across_frames), p);
    EXPECT_TRUE(ctx->id_stack.empty());
    kui::destroy_context(ctx);
}

// A widget's local, one frame below where the base was recorded.
[[gnu::noinline]] void use_local_as_identity(kui::Context *ctx) {
    int local = 0;
    kui::get_id_ptr(ctx, &local);
}

TEST(IdentityDeathTest, StackPointersStopTheProgram) {
    kui::Context *ctx = kui::create_context();
    int base = 0;
    ctx->stack_base_ptr = &base;
    // The statement dies in a child process, so the context here stays usable for the next check
    // and for destroy_context.
    EXPECT_DEATH(use_local_as_identity(ctx), "Tried to use stack pointer with get_id_ptr\\(\\)");
    // The recorded base address itself already counts as being on the stack.
    EXPECT_DEATH(kui::push_id_ptr(ctx, &base), "Tried to use stack pointer with push_id_ptr\\(\\)");
    kui::destroy_context(ctx);
}

TEST(State, Values) {
    kui::Context *ctx = kui::create_context();
    EXPECT_EQ(kui::get_state(ctx, 7, kui::Basic::of_int(3)).i, 3);
    EXPECT_TRUE(ctx->basic_state.empty());  // a read inserts nothing
    kui::set_state(ctx, 7, kui::Basic::of_float(0.5));
    kui::Basic v = kui::get_state(ctx, 7);
    EXPECT_EQ(v.tag, kui::Basic::Tag::Float);
    EXPECT_EQ(v.f, 0.5);
    kui::destroy_context(ctx);
}

struct Record {
    kui::i64 value;
    double other[3];
};

// The finalizer lambda captures nothing, so it reaches the test's log through this pointer.
std::vector<std::string> *finalized;

TEST(State, ObjectsAndFinalizers) {
    std::vector<std::string> log;
    finalized = &log;
    kui::Context *ctx = kui::create_context();
    auto fin = [](kui::Context *c, void *p) {
        // The context is whole while finalizers run: its state map still finds the object.
        finalized->push_back(std::to_string(static_cast<Record *>(p)->value) + " " +
                             std::to_string(c->basic_state.size()));
    };
    Record *a = kui::get_state_object<Record>(ctx, 1, fin);
    // A new object starts zeroed; asking again with the same id returns the same object.
    EXPECT_EQ(a->value, 0);
    EXPECT_EQ(a->other[2], 0);
    a->value = 11;
    EXPECT_EQ(kui::get_state_object<Record>(ctx, 1, fin), a);
    Record *b = kui::get_state_object<Record>(ctx, 2, fin);
    b->value = 22;
    kui::get_state_object<Record>(ctx, 3);  // no finalizer
    EXPECT_EQ(ctx->finalizers.size(), 2u);
    kui::destroy_context(ctx);
    // Finalizers run in the order they were registered. Both see three entries, as the object
    // without a finalizer is counted and none is removed in between.
    EXPECT_EQ(log, (std::vector<std::string>{"11 3", "22 3"}));
}

TEST(StateDeathTest, PlainValueUsedAsObject) {
    kui::Context *ctx = kui::create_context();
    kui::set_state(ctx, 5, kui::Basic::of_bool(true));
    // A plain value and an object cannot share an id: the mismatch stops the program instead of
    // reading the value as a pointer.
    EXPECT_DEATH(kui::get_state_object<Record>(ctx, 5), "holds a plain value");
    kui::destroy_context(ctx);
}

TEST(Arena, GrowsInBlocksAndNeverMovesObjects) {
    kui::Arena arena;
    arena.block_size = 256;
    std::vector<kui::u64 *> objects;
    for (int i = 0; i < 100; ++i) {
        auto *p = static_cast<kui::u64 *>(kui::arena_alloc(arena, 24, 8));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
        EXPECT_EQ(p[0] | p[1] | p[2], 0u);
        // Each object is filled with its own number, so overlapping or moved memory would show in
        // the final loop.
        p[0] = p[1] = p[2] = kui::u64(i);
        objects.push_back(p);
    }
    // An object larger than a block gets a block of its own.
    auto *big = static_cast<unsigned char *>(kui::arena_alloc(arena, 4096, 16));
    EXPECT_EQ(big[4095], 0);
    // 100 objects of 24 bytes are 2400 bytes, which need at least ten blocks of 256, before the
    // big one is counted.
    EXPECT_GT(arena.blocks.size(), 9u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(objects[i][2], kui::u64(i));
}

}  // namespace
