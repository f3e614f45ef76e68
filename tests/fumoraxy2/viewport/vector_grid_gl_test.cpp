// The arrow buffer of the vector-grid visualisation on the driver: sized to 32 bytes an arrow
// and cleared when the count changes, left alone (contents and all) when it does not, and held
// to what the machine can still give.
#include "fumoraxy2/viewport/viewport_manip.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/simulation_context.h"
#include "fumoraxy2/simulator/simulator_render_diagnostics.h"
#include "support/gl_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace fs = fumoraxy_simulator;

class Vector_Grid_Gl : public fumo_test::Gl_Test {};

GLint64 buffer_size(GLuint b) {
    GLint64 size = 0;
    gl::api.GetNamedBufferParameteri64v(b, GL_BUFFER_SIZE, &size);
    return size;
}

TEST_F(Vector_Grid_Gl, reallocated_and_cleared_only_when_the_count_changes) {
    fs::Context simulator;
    fs::Simulation_Context &sim = simulator.sim_ctx;
    gl::api.CreateBuffers(1, &sim.ssbo_vector_grid);
    gl::api.NamedBufferData(sim.ssbo_vector_grid, 16, nullptr, GL_DYNAMIC_DRAW);
    sim.ssbo_vector_grid_size = 4;

    EXPECT_TRUE(main::ensure_vector_grid_buffer(&simulator, 450));
    EXPECT_EQ(buffer_size(sim.ssbo_vector_grid), 14400);
    EXPECT_EQ(sim.ssbo_vector_grid_size, 900);
    const std::vector<GLint> zeros = fumo_test::read_buffer_ints(sim.ssbo_vector_grid, 3600);
    for (GLint v : zeros) ASSERT_EQ(v, 0);

    // The simulator fills it; an unchanged count keeps what it wrote.
    const std::vector<GLint> pattern(3600, 7);
    gl::api.NamedBufferSubData(sim.ssbo_vector_grid, 0, 14400, pattern.data());
    EXPECT_TRUE(main::ensure_vector_grid_buffer(&simulator, 450));
    EXPECT_EQ(fumo_test::read_buffer_ints(sim.ssbo_vector_grid, 4), (std::vector<GLint>{7, 7, 7, 7}));

    // Another count (a 2D/3D switch or another slice axis): reallocated and cleared.
    EXPECT_TRUE(main::ensure_vector_grid_buffer(&simulator, 30 * 15 * 60));
    EXPECT_EQ(buffer_size(sim.ssbo_vector_grid), 27000 * 32);
    EXPECT_EQ(fumo_test::read_buffer_ints(sim.ssbo_vector_grid, 4), (std::vector<GLint>{0, 0, 0, 0}));
    gl::api.DeleteBuffers(1, &sim.ssbo_vector_grid);
}

core::Memory_Limits machine_for_arrows;
core::Memory_Limits read_machine_for_arrows() { return machine_for_arrows; }

// The buffer grows only into what the machine can still give (the driver keeps it in the
// process's memory): a count past it is not made, the buffer keeps its size and what the fill
// wrote, the refusal is told once and the count is asked for again only after another one.
TEST_F(Vector_Grid_Gl, a_buffer_the_machine_cannot_give_keeps_its_size_and_is_told_once) {
    fs::Context simulator;
    fs::Simulation_Context &sim = simulator.sim_ctx;
    simulator.read_machine = &read_machine_for_arrows;
    gl::api.CreateBuffers(1, &sim.ssbo_vector_grid);
    struct Case {
        const char *what;
        core::u64 room;  // what one storage may still take
        core::i64 arrows;
        bool made;
        const char *refusal;  // null: none
    };
    const Case cases[] = {
        {"a count that fits", core::u64(1) << 30, 450, true, nullptr},
        {"the most arrows, past the room", core::u64(64) << 20, fs::vector_grid_max_arrows, false,
         "the arrow buffer of 4194304 arrows needs 134.2 MB of graphics memory, more than three quarters of the "
         "89.5 MB this process may still map under its address-space limit of 1.1 TB (RLIMIT_AS)"},
        {"the same count again, while the room is as short", core::u64(64) << 20, fs::vector_grid_max_arrows, false,
         nullptr},
        {"another count that fits", core::u64(64) << 20, 1000, true, nullptr},
        {"the most arrows again once there is room", core::u64(1) << 30, fs::vector_grid_max_arrows, true, nullptr},
    };
    core::i64 held = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        machine_for_arrows = {};
        machine_for_arrows.address_space_limit = core::u64(1) << 40;
        machine_for_arrows.address_space_used = machine_for_arrows.address_space_limit - c.room / 3 * 4;
        if (held > 0) {
            const std::vector<GLint> pattern(4, 7);
            gl::api.NamedBufferSubData(sim.ssbo_vector_grid, 0, 16, pattern.data());
        }
        EXPECT_EQ(main::ensure_vector_grid_buffer(&simulator, c.arrows), c.made);
        if (c.made) held = c.arrows;
        EXPECT_EQ(buffer_size(sim.ssbo_vector_grid), held * 32);
        EXPECT_EQ(sim.ssbo_vector_grid_size, 2 * held);
        if (!c.made) {
            EXPECT_EQ(fumo_test::read_buffer_ints(sim.ssbo_vector_grid, 4), (std::vector<GLint>{7, 7, 7, 7}))
                << "what the fill wrote is kept";
        }
        EXPECT_EQ(fs::take_storage_refusal(&simulator), c.refusal ? c.refusal : "");
    }
    gl::api.DeleteBuffers(1, &sim.ssbo_vector_grid);
}

}  // namespace
