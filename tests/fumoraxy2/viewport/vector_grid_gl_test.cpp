// The arrow buffer of the vector-grid visualisation on the driver: sized to 32 bytes an arrow
// and cleared when the count changes, left alone (contents and all) when it does not.
#include "fumoraxy2/viewport/viewport_manip.h"
#include "fumoraxy2/simulator/simulation_context.h"
#include "support/gl_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Vector_Grid_Gl : public fumo_test::Gl_Test {};

GLint64 buffer_size(GLuint b) {
    GLint64 size = 0;
    gl::api.GetNamedBufferParameteri64v(b, GL_BUFFER_SIZE, &size);
    return size;
}

TEST_F(Vector_Grid_Gl, reallocated_and_cleared_only_when_the_count_changes) {
    fumoraxy_simulator::Simulation_Context sim;
    gl::api.CreateBuffers(1, &sim.ssbo_vector_grid);
    gl::api.NamedBufferData(sim.ssbo_vector_grid, 16, nullptr, GL_DYNAMIC_DRAW);
    sim.ssbo_vector_grid_size = 4;

    main::ensure_vector_grid_buffer(&sim, 450);
    EXPECT_EQ(buffer_size(sim.ssbo_vector_grid), 14400);
    EXPECT_EQ(sim.ssbo_vector_grid_size, 900);
    const std::vector<GLint> zeros = fumo_test::read_buffer_ints(sim.ssbo_vector_grid, 3600);
    for (GLint v : zeros) ASSERT_EQ(v, 0);

    // The simulator fills it; an unchanged count keeps what it wrote.
    const std::vector<GLint> pattern(3600, 7);
    gl::api.NamedBufferSubData(sim.ssbo_vector_grid, 0, 14400, pattern.data());
    main::ensure_vector_grid_buffer(&sim, 450);
    EXPECT_EQ(fumo_test::read_buffer_ints(sim.ssbo_vector_grid, 4), (std::vector<GLint>{7, 7, 7, 7}));

    // Another count (a 2D/3D switch or another slice axis): reallocated and cleared.
    main::ensure_vector_grid_buffer(&sim, 30 * 15 * 60);
    EXPECT_EQ(buffer_size(sim.ssbo_vector_grid), 27000 * 32);
    EXPECT_EQ(fumo_test::read_buffer_ints(sim.ssbo_vector_grid, 4), (std::vector<GLint>{0, 0, 0, 0}));
    gl::api.DeleteBuffers(1, &sim.ssbo_vector_grid);
}

}  // namespace
