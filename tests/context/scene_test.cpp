// The scene's node tree as the connections build it: chains linked in any order, loops and
// second parents skipped, and the depth limit reached after work that grows with the links, not
// with the links times the depth (counted through the stop question, which is told of every step).
#include "bridge_fixture.h"

#include "context/fbx_scene.h"
#include "support/fbx_chain_document.h"

#include <algorithm>
#include <random>

namespace context_test {
namespace {

using context::i64;
using context::u64;
using context::usize;

struct Loaded {
    bool ok = false;
    bool passed_limit = false;
    std::string reason;
    std::vector<std::string> warnings;
    u64 steps = 0;  // the items the stop question was told of
    std::unique_ptr<context::Scene> scene = std::make_unique<context::Scene>();
};

// Null models 1..models, linked by (child, parent) pairs in the order given; `moved`: each
// model moved by (k mod 3, 1, 0) from its parent.
Loaded load_links(int models, const std::vector<std::pair<i64, i64>> &links, bool moved = false) {
    context::Binary_Writer w;
    w.begin("Objects");
    for (int k = 1; k <= models; ++k) {
        fumo_test::begin_fbx_object(&w, "Model", k, "n" + std::to_string(k), "Null");
        if (moved) {
            w.begin("Properties70");
            w.begin("P");
            for (const char *text : {"Lcl Translation", "Lcl Translation", "", "A"}) w.add_string(text);
            for (double v : {double(k % 3), 1.0, 0.0}) w.add_f64(v);
            w.end();
            w.end();
        }
        w.end();
    }
    w.end();
    fumo_test::add_fbx_links(&w, links);
    Loaded out;
    context::Document document;
    if (!context::read_document(w.finish(), &document, &out.reason)) {
        ADD_FAILURE() << out.reason;
        return out;
    }
    const context::Stop_Check count{[](void *user, u64 items) {
                                        *static_cast<u64 *>(user) += items;
                                        return false;
                                    },
                                    &out.steps};
    out.ok = context::load_scene(std::move(document), out.scene.get(), &out.reason, &out.warnings,
                                 &out.passed_limit, count);
    return out;
}

// A chain of `models` below the root, each model the child of the one before it.
std::vector<std::pair<i64, i64>> chain_links(int models) {
    std::vector<std::pair<i64, i64>> links;
    for (int k = 1; k <= models; ++k) links.push_back({k, k - 1});
    return links;
}

// The levels above each model, the root not counted, walked from its parents.
int deepest(const context::Scene &scene) {
    int most = 0;
    for (const auto &o : scene.objects) {
        int levels = 0;
        for (const context::Object *p = o->parent; p && p != &scene.root; p = p->parent) ++levels;
        most = std::max(most, levels);
    }
    return most;
}

// A chain's deepest model has 1000 levels above it at 1001 models; one more passes the limit,
// whichever order the file links them in (from the top, from the bottom, shuffled), and whether
// or not the chain hangs below the root.
TEST(FbxSceneTest, TheDepthLimitHoldsForEveryOrderOfTheLinks) {
    const std::string words = "the node tree is deeper than 1000 levels";
    for (const char *order : {"from the top", "from the bottom", "shuffled", "no root"}) {
        for (int models : {1001, 1002}) {
            SCOPED_TRACE(std::string(order) + ", " + std::to_string(models) + " models");
            std::vector<std::pair<i64, i64>> links = chain_links(models);
            if (order == std::string("from the bottom")) std::reverse(links.begin(), links.end());
            if (order == std::string("shuffled")) std::shuffle(links.begin(), links.end(), std::mt19937(7));
            // Without the root the chain's top model is a level of its own.
            if (order == std::string("no root")) links.erase(links.begin());
            const Loaded l = load_links(models, links);
            const bool within = models == 1001;
            ASSERT_EQ(l.ok, within) << l.reason;
            EXPECT_EQ(l.passed_limit, !within);
            if (within) {
                EXPECT_EQ(deepest(*l.scene), 1000);
                EXPECT_TRUE(l.warnings.empty()) << l.warnings.front();
            } else {
                EXPECT_EQ(l.reason, words);
            }
        }
    }
}

// A link that would close a loop, in the file's order, is the one skipped, and so is a second
// parent; the rest of the tree stands as linked.
TEST(FbxSceneTest, LoopsAndSecondParentsAreSkippedAndTheRestStands) {
    const struct {
        const char *name;
        std::vector<std::pair<i64, i64>> links;
        std::vector<i64> parents;  // of models 1..5 once loaded, 0 for the root, -1 for none
        std::vector<std::string> warnings;
    } cases[] = {
        {"a loop of three, closed last", {{1, 0}, {3, 2}, {4, 3}, {2, 4}, {5, 1}}, {0, -1, 2, 3, 1},
         {"node \"n2\" would be its own ancestor; the connection is skipped"}},
        // 2 below 1, 3 below 2, then 1 below 3 closes the loop before the others link.
        {"a loop closed through an earlier chain", {{2, 1}, {3, 2}, {1, 3}, {4, 1}, {5, 4}}, {-1, 1, 2, 1, 4},
         {"node \"n1\" would be its own ancestor; the connection is skipped"}},
        {"a node its own parent", {{1, 0}, {2, 2}, {2, 1}, {3, 2}, {4, 3}, {5, 4}}, {0, 1, 2, 3, 4},
         {"node \"n2\" would be its own ancestor; the connection is skipped"}},
        {"a second parent", {{1, 0}, {2, 1}, {3, 1}, {3, 2}, {4, 3}, {5, 0}}, {0, 1, 1, 3, 0},
         {"node \"n3\" has a second parent; the connection is skipped"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded l = load_links(5, c.links);
        ASSERT_TRUE(l.ok) << l.reason;
        EXPECT_EQ(l.warnings, c.warnings);
        for (i64 k = 1; k <= 5; ++k) {
            const context::Object *o = l.scene->by_id.at(k);
            const i64 parent = !o->parent ? -1 : o->parent == &l.scene->root ? 0 : o->parent->id;
            EXPECT_EQ(parent, c.parents[usize(k - 1)]) << "model " << k;
        }
    }
}

// 30,000 models in one chain, linked from the top (each new link below the deepest so far, so a
// walk to the top per link would take 450 million steps) or from the bottom: the file is refused
// after a few steps per model and link.
TEST(FbxSceneTest, ADeepChainIsRefusedAfterWorkThatGrowsWithItsLinks) {
    constexpr int models = 30000;
    for (bool from_top : {true, false}) {
        SCOPED_TRACE(from_top ? "from the top" : "from the bottom");
        std::vector<std::pair<i64, i64>> links = chain_links(models);
        if (!from_top) std::reverse(links.begin(), links.end());
        const Loaded l = load_links(models, links);
        EXPECT_FALSE(l.ok);
        EXPECT_TRUE(l.passed_limit) << l.reason;
        EXPECT_LE(l.steps, u64(4) * (models + models));
    }
}

// Many nodes below one deep chain (a thousand leaves under the deepest of 999 levels): each
// node's static pose is composed once, whichever node asks first (counted by the scene), and
// equals the pose composed node by node from the top.
TEST(FbxSceneTest, TheStaticPoseOfEachNodeIsComposedOnce) {
    constexpr int chain = 999, leaves = 1000;
    std::vector<std::pair<i64, i64>> links = chain_links(chain);
    for (int k = chain + 1; k <= chain + leaves; ++k) links.push_back({k, chain});
    Loaded l = load_links(chain + leaves, links, true);
    ASSERT_TRUE(l.ok) << l.reason;
    context::convert_axes_to_z_up(l.scene.get());
    const context::Scene &scene = *l.scene;
    // The leaves first, the chain's top last.
    for (int k = chain + leaves; k >= 1; --k) {
        const context::Object &o = *scene.by_id.at(k);
        const context::Mat4 still = context::global_transform(scene, o, std::nullopt);
        // Without a stack a time gives the static pose too, composed from the top every time
        // (asked of some nodes: of all, it would be the walk this test is about).
        if (k % 37 != 1) continue;
        const context::Mat4 walked = context::global_transform(scene, o, 0);
        for (usize e = 0; e < 16; ++e) ASSERT_NEAR(still[e], walked[e], 1e-9) << "model " << k << ", entry " << e;
    }
    EXPECT_EQ(scene.static_compositions, u64(chain + leaves));
    const context::Mat4 leaf = context::global_transform(scene, *scene.by_id.at(chain + 1), std::nullopt);
    EXPECT_NEAR(leaf[13], -0.0, 1e-9) << "y up becomes z up";
    EXPECT_NEAR(leaf[14], chain + 1, 1e-9);
}

}  // namespace
}  // namespace context_test
