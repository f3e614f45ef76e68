// The node palette against the registry: every registered type once, in its category.
#include "fumoraxy2/main_palette/node_palette.h"
#include "fumoraxy2/nodes/nodes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Walks the palette's categories once, counting type ids and collecting labels, then compares both
// with a freshly filled registry. Equal sizes plus a count of one per registered type mean neither
// side holds a type the other lacks.
TEST(Node_Palette, EveryRegisteredTypeOnceInItsCategory) {
    graph::Registry registry;
    graph::registry_init(&registry);
    std::string message;
    ASSERT_EQ(nodes::register_node_types(&registry, &message), nodes::Error::None) << message;

    std::map<std::string, std::vector<std::string>> by_label;  // category -> node type labels
    std::vector<std::string> order;
    std::map<graph::Type_Id, int> seen;
    for (const main::Node_Category &c : main::node_categories) {
        order.emplace_back(c.label);
        for (graph::Type_Id t : c.node_types) {
            seen[t]++;
            // Checked before the lookup below, because at() throws on a type the registry does not
            // hold.
            ASSERT_TRUE(registry.node_traits.contains(t)) << c.label;
            by_label[std::string(c.label)].emplace_back(registry.node_traits.at(t).info->label);
        }
    }
    // The comparison covers order as well as names, so moving a category fails here too.
    EXPECT_EQ(order, (std::vector<std::string>{"Shape", "Emitter", "Collider", "Force", "Light", "Camera", "Import",
                                               "Export", "Modulator", "Color", "Skybox", "Ground", "Scene",
                                               "Simulation", "Shading", "Volume"}));
    // The size is read before the loop below, whose seen[type] inserts a zero entry for a
    // registered type the palette lacks. Such a type then fails as 0, and one listed twice fails
    // as 2.
    EXPECT_EQ(seen.size(), 43u);
    EXPECT_EQ(registry.node_traits.size(), 43u);
    for (const auto &[type, traits] : registry.node_traits) EXPECT_EQ(seen[type], 1) << traits.name;

    EXPECT_EQ(by_label["Shape"], (std::vector<std::string>{"Shape: Primitive", "Shape: Burst", "Shape: Particles",
                                                           "Shape: Noise", "Shape: Transform", "Shape: Blend",
                                                           "Shape: Modifier"}));
    EXPECT_EQ(by_label["Modulator"], (std::vector<std::string>{"Mod: Constant", "Mod: Oscillator", "Mod: Cycle",
                                                               "Mod: Math", "Mod: Time Shift", "Mod: Combine",
                                                               "Mod: ADSR", "Mod: MIDI"}));
    EXPECT_EQ(by_label["Export"], (std::vector<std::string>{"Render", "Export: VDB", "Export: Particles"}));
    EXPECT_EQ(by_label["Volume"], (std::vector<std::string>{"Volume Processing"}));
    // Positions count from zero in the order checked above: 6 is Import and 9 is Color.
    EXPECT_EQ(main::node_categories[6].icon, "animation_node_small");
    EXPECT_EQ(main::node_categories[9].icon, "color");
    graph::registry_fini(&registry);
}

}  // namespace
