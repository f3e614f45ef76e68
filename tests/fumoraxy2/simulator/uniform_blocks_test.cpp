// The advection block's upload: every "sim_" field and every field of every emitter reaches the
// uniform of its name with its setter's type, and the emitter count decides which are set.
#include "simulator_gl_fixture.h"

#include "support/test_support.h"

#include <filesystem>
#include <map>
#include <memory>

namespace sim_test {
namespace {

using fs::Program_Type;

// A program that reads every uniform of the block, built in place of `Init`.
const char *every_uniform_source =
    "#version 440 core\n"
    "layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;\n"
    "#include \"shaders/Common/simulation.glinc\"\n"
    "#include \"shaders/Common/emitter.glinc\"\n"
    "layout(std430, binding = 0) buffer Out { float sink[]; };\n"
    "void main() {\n"
    "    float s = float(sim_num_voxels.x + sim_num_voxels.y + sim_num_voxels.z) + sim_dt + sim_buoyancy +\n"
    "        sim_smoke_weight + sim_force_tightness + sim_fuel_weight + float(sim_mask_shape) + sim_mask_intensity +\n"
    "        sim_extinction_smoke_temperature + sim_extinction_flames_loss + sim_extinction_smoke_gain +\n"
    "        sim_combustion_flames_gain + sim_combustion_temperature_gain + sim_combustion_fuel_loss +\n"
    "        sim_combustion_ignition_temperature + sim_smoke_dissipation + sim_flames_dissipation +\n"
    "        sim_combustion_gas_release + sim_temperature_cooling + sim_fuel_OIF + sim_mask_distance +\n"
    "        dot(sim_advection_offset, vec3(1)) + sim_overall_gravity + sim_force_dissipation_rate +\n"
    "        sim_fuel_dissipation + sim_fuel_dissipation_rate + sim_smoke_dissipation_rate +\n"
    "        sim_flames_dissipation_rate + sim_shredding_threshold_width + dot(sim_wind_direction, vec3(1)) +\n"
    "        sim_wind_speed + sim_wind_chaos + sim_shredding_intensity + sim_shredding_temp_threshold +\n"
    "        dot(sim_wind_randomization, vec3(1)) + sim_combustion_prog_combustion +\n"
    "        sim_combustion_prog_extinction + float(sim_start_forces + sim_num_forces) + sim_flames_oxygen_weight +\n"
    "        float(sim_flags);\n"
    "    for (int i = 0; i < emitterCount; ++i) {\n"
    "        Emitter e = emitter[i];\n"
    "        s += e.emit_pulse_cycle + e.temperature_strength + e.fuel_strength + e.smoke_strength + e.fuel_max +\n"
    "             e.smoke_max + e.temperature_max + e.fuel_rate + e.smoke_rate + e.temperature_rate +\n"
    "             dot(e.smoke_primary_color, vec3(1)) + e.fuel_tightness + e.emit_active + e.smoke_tightness +\n"
    "             e.emission_smoothness + e.emit_pulse_active + e.temperature_tightness + e.divergence_rate +\n"
    "             e.velocity_transfer + float(e.start_shapes + e.num_shapes + e.start_forces + e.num_forces) +\n"
    "             e.divergence_rnd_scale + e.divergence_rnd_intensity + float(e.divergence_rnd_seed) +\n"
    "             e.divergence_rnd_speed + dot(e.emitter_albedo, vec3(1)) + dot(e.emitter_emissive, vec3(1)) +\n"
    "             float(e.flags);\n"
    "    }\n"
    "    sink[0] = s;\n"
    "}\n";

// The value that field k (1 to 30, upload order) of emitter e carries in the test; the vector
// fields give k, k + 0.25 and k + 0.5 to their components.
float emitter_value(int e, int k) { return float(100 * (e + 1) + k); }

// Fills an emitter so that a value tells where it came from: 100 * (e + 1) + k, so field 9 of
// emitter 1 is 209. As k stays below 100, no two fields of any two emitters share a number, and an
// upload that mixes up fields or array elements fails by value.
fs::Uniforms_Advect_Emitter numbered_emitter(int e) {
    const auto v = [e](int k) { return emitter_value(e, k); };
    // The offsets of a quarter and a half are exact in a float at this size, so the read-back can
    // be compared with equality. Field 11 of emitter 0 becomes 111, 111.25 and 111.5.
    const auto v3 = [e](int k) {
        return std::array<float, 3>{emitter_value(e, k), emitter_value(e, k) + 0.25f, emitter_value(e, k) + 0.5f};
    };
    fs::Uniforms_Advect_Emitter m;
    m.emit_pulse_cycle = v(1);
    m.temperature_strength = v(2);
    m.fuel_strength = v(3);
    m.smoke_strength = v(4);
    m.fuel_max = v(5);
    m.smoke_max = v(6);
    m.temperature_max = v(7);
    m.fuel_rate = v(8);
    m.smoke_rate = v(9);
    m.temperature_rate = v(10);
    m.smoke_primary_color = v3(11);
    m.fuel_tightness = v(12);
    m.emit_active = v(13);
    m.smoke_tightness = v(14);
    m.emission_smoothness = v(15);
    m.emit_pulse_active = v(16);
    m.temperature_tightness = v(17);
    m.divergence_rate = v(18);
    m.velocity_transfer = v(19);
    m.start_shapes = int(v(20));
    m.num_shapes = int(v(21));
    m.start_forces = int(v(22));
    m.num_forces = int(v(23));
    m.divergence_rnd_scale = v(24);
    m.divergence_rnd_intensity = v(25);
    // The seed is the one negative number here, -126 for emitter 0, so its sign has to survive the
    // upload as well as its amount.
    m.divergence_rnd_seed = -int(v(26));
    m.divergence_rnd_speed = v(27);
    m.emitter_albedo = v3(28);
    m.emitter_emissive = v3(29);
    // The top bit puts the flags above the range of a signed int, and the low bits would be lost
    // in a float: near 2 to the 31st, neighbouring floats are 256 apart, while emitter 0 adds only
    // 130.
    m.flags = core::u32(v(30)) + 0x80000000u;
    return m;
}

// Entry k - 1 names the field that numbered_emitter fills with number k. Both orders must change
// together, as must the special cases for k in EveryFieldReachesItsUniform.
const char *const emitter_fields[30] = {
    "emit_pulse_cycle", "temperature_strength", "fuel_strength", "smoke_strength", "fuel_max", "smoke_max",
    "temperature_max", "fuel_rate", "smoke_rate", "temperature_rate", "smoke_primary_color", "fuel_tightness",
    "emit_active", "smoke_tightness", "emission_smoothness", "emit_pulse_active", "temperature_tightness",
    "divergence_rate", "velocity_transfer", "start_shapes", "num_shapes", "start_forces", "num_forces",
    "divergence_rnd_scale", "divergence_rnd_intensity", "divergence_rnd_seed", "divergence_rnd_speed",
    "emitter_albedo", "emitter_emissive", "flags"};

// Keeps a second context beside the fixture's own, with its own program table, where Init is built
// from every_uniform_source. The tests upload a block to that program and ask GL for the stored
// uniforms; nothing is dispatched. A GLSL compiler may drop uniforms that do not affect the
// output, which is why the shader sums all of them into its buffer.
class UniformBlockTest : public Simulator_Gl_Test {
protected:
    // The order matters: the base class is set up first, and the replacement shader has to be on
    // disk before compile_programs is given its directory. A failed assertion leaves the function
    // early, and GoogleTest then skips the test body but still calls TearDown.
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        std::filesystem::create_directories(dir_.path / "shaders/Utils");
        ASSERT_TRUE(fumo_test::write_native_file(dir_.path / "shaders/Utils/cs_init.glsl", every_uniform_source));
        other_ = std::make_unique<fs::Context>();
        fs::init_program_table(other_.get());
        ASSERT_TRUE(fs::compile_programs(
            other_.get(), fs::Shader_Sources{fs::embedded_shader_files(), dir_.path.string()}, nullptr));
    }
    void TearDown() override {
        // other_ is still null when SetUp stopped at writing the shader. The programs are released
        // while the context that lists them still exists and before the base class is torn down.
        if (other_) fs::fini_programs(other_.get());
        Simulator_Gl_Test::TearDown();
    }

    // An unknown name records a failure and gives -1. GL rejects that location in the glGetUniform
    // calls and writes nothing, so the getters below return the zeros they started with and the
    // test runs on to report the other names.
    GLint location(const std::string &name) {
        const fs::Uniform_Info *info = fs::find_uniform(*other_, Program_Type::Init, name);
        EXPECT_NE(info, nullptr) << name;
        return info ? info->location : -1;
    }
    GLuint program() const { return GLuint(fs::program_handle(*other_, Program_Type::Init)); }
    float get_float(const std::string &name, int component = 0) {
        // GL writes as many components as the uniform has, whichever one is asked for, so the
        // buffer has room for a vec4. A matrix would not fit, and component must stay within 0 to
        // 3.
        GLfloat v[4] = {};
        gl::api.GetUniformfv(program(), location(name), v);
        return v[component];
    }
    GLint get_int(const std::string &name, int component = 0) {
        GLint v[4] = {};
        gl::api.GetUniformiv(program(), location(name), v);
        return v[component];
    }
    GLuint get_uint(const std::string &name) {
        // There is room for one component only, so this getter is for scalar uniforms.
        GLuint v = 0;
        gl::api.GetUniformuiv(program(), location(name), &v);
        return v;
    }

    fumo_test::Temp_Dir dir_;
    std::unique_ptr<fs::Context> other_;
};

// Uploads a block with all eight emitters in use, then reads each uniform back through the getter
// of its own type. Simulation values are spot checks, while emitter fields are checked without a
// gap.
TEST_F(UniformBlockTest, EveryFieldReachesItsUniform) {
    fs::Uniforms_Advect block;
    fs::Uniforms_Advect_Simulation &s = block.sim;
    s.num_voxels = {64, 32, 16};
    s.dt = 0.5f;
    s.mask_shape = 2;
    s.wind_randomization = {1.5f, 2.5f, 3.5f};
    s.start_forces = 3;
    s.num_forces = 4;
    s.flags = 0xFFFFFFF0u;
    s.flames_oxygen_weight = 7.25f;
    s.fuel_OIF = 0.125f;
    // Not uploaded.
    s.simulation_mode = 1;
    s.smoke_diffusion = 9;
    for (int e = 0; e < 8; ++e) block._.emitter[core::usize(e)] = numbered_emitter(e);
    block._.emitterCount = 8;
    fs::set_uniforms_advect_simulation(other_.get(), Program_Type::Init, block);

    // Component 1 is y. The three sizes differ, so a swapped axis would give 64 or 16 in place of
    // 32.
    EXPECT_EQ(get_int("sim_num_voxels", 1), 32);
    EXPECT_EQ(get_float("sim_dt"), 0.5f);
    EXPECT_EQ(get_int("sim_mask_shape"), 2);
    EXPECT_EQ(get_float("sim_wind_randomization", 2), 3.5f);
    EXPECT_EQ(get_int("sim_start_forces"), 3);
    EXPECT_EQ(get_int("sim_num_forces"), 4);
    EXPECT_EQ(get_uint("sim_flags"), 0xFFFFFFF0u);
    EXPECT_EQ(get_float("sim_flames_oxygen_weight"), 7.25f);
    EXPECT_EQ(get_float("sim_fuel_OIF"), 0.125f);
    EXPECT_EQ(get_int("emitterCount"), 8);

    // Every field of every emitter, 240 in all, by its name.
    int checked = 0;
    for (int e = 0; e < 8; ++e) {
        for (int k = 1; k <= 30; ++k) {
            // GL lists each member of a struct array element as a uniform of its own, so the
            // lookup needs the full name, for example emitter[0].emit_pulse_cycle.
            const std::string name = core::format("emitter[%d].%s", e, emitter_fields[k - 1]);
            SCOPED_TRACE(name);
            const float v = emitter_value(e, k);
            // The vector fields are read at their first and last component: field 28 of emitter 2
            // must give 328 and 328.5.
            if (k == 11 || k == 28 || k == 29) {
                EXPECT_EQ(get_float(name, 0), v);
                EXPECT_EQ(get_float(name, 2), v + 0.5f);
            } else if (k == 26) {
                EXPECT_EQ(get_int(name), -int(v));
            } else if (k >= 20 && k <= 23) {
                EXPECT_EQ(get_int(name), int(v));
            } else if (k == 30) {
                // The sum is done in unsigned arithmetic, as in numbered_emitter, so that no bit
                // is rounded away.
                EXPECT_EQ(get_uint(name), core::u32(v) + 0x80000000u);
            } else {
                EXPECT_EQ(get_float(name), v);
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 240);
}

// The three uploads build on each other, because uniforms keep their values between calls. SetUp
// links a new program for each test, and GL starts its uniforms at zero, so a zero here means that
// the upload never wrote the field.
TEST_F(UniformBlockTest, TheCountDecidesWhichEmittersAreSet) {
    fs::Uniforms_Advect block;
    for (int e = 0; e < 8; ++e) block._.emitter[core::usize(e)] = numbered_emitter(e);
    block._.emitterCount = 2;
    fs::set_uniforms_advect_simulation(other_.get(), Program_Type::Init, block);
    EXPECT_EQ(get_float("emitter[1].smoke_rate"), emitter_value(1, 9));
    EXPECT_EQ(get_float("emitter[2].smoke_rate"), 0.0f) << "beyond the count: not set";

    // A count of 0 sets only the simulation values and the count; the emitters keep theirs.
    block._.emitterCount = 0;
    // The block now holds 1 while the program still holds 109 from the first upload. Reading 109
    // afterwards shows that the emitter was left alone.
    block._.emitter[0].smoke_rate = 1;
    block.sim.dt = 0.25f;
    fs::set_uniforms_advect_simulation(other_.get(), Program_Type::Init, block);
    EXPECT_EQ(get_int("emitterCount"), 0);
    EXPECT_EQ(get_float("sim_dt"), 0.25f);
    EXPECT_EQ(get_float("emitter[0].smoke_rate"), emitter_value(0, 9));

    // More than eight emitters cannot be addressed.
    block._.emitterCount = 12;
    fs::set_uniforms_advect_simulation(other_.get(), Program_Type::Init, block);
    // The count is capped at 8 in the uniform too, which keeps the shader's loop inside its array.
    // Emitter 7 was not set by the earlier uploads, so its 809 can only come from this one.
    EXPECT_EQ(get_int("emitterCount"), 8);
    EXPECT_EQ(get_float("emitter[7].smoke_rate"), emitter_value(7, 9));
}

}  // namespace
}  // namespace sim_test
