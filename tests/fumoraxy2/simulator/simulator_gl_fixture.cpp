/*
 * Runs GL tests against one simulator context shared by a whole suite, and gives them helpers to
 * drive it and read back what the GPU holds. SetUpTestSuite makes the context, SetUp drops its
 * cached GL state before a test, and TearDownTestSuite frees it while GL is still up. The field
 * helpers turn a named chain slot into a texture handle, then move level 0 between that texture
 * and a Field. Simulation runs are steered by flags on the shared context, so what one test sets
 * there stays for the next unless cleared. Two recorders swap global function pointers for their
 * lifetime.
 */
#include "simulator_gl_fixture.h"

#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/shader.h"

#include <cmath>
#include <cstring>

namespace sim_test {

// Null outside a suite and wherever there is no GL context. As a static of the base class it is
// the same pointer for derived fixtures such as Simulator_Files_Gl_Test.
fs::Context *Simulator_Gl_Test::ctx = nullptr;

void Simulator_Gl_Test::SetUpTestSuite() {
    Gl_Test::SetUpTestSuite();
    if (!gl::api.GetString) return;  // no GL context: SetUp fails every test
    ctx = new fs::Context;
    fs::init_context(ctx, nullptr);
}

void Simulator_Gl_Test::TearDownTestSuite() {
    if (ctx) {
        // Must come before the base teardown, since freeing the simulator's GL objects needs a
        // current GL context.
        fs::fini_context(ctx);
        delete ctx;
        ctx = nullptr;
    }
    Gl_Test::TearDownTestSuite();
}

namespace {

// A uniform set by a name that no variant of its program declares sets nothing: a mistake in
// the pass or in its shader, so it fails the test that made it.
void fail_on_undeclared_uniform(fs::Program_Type program, std::string_view name) {
    ADD_FAILURE() << "uniform \"" << name << "\" is declared by no variant of "
                  << fs::program_row(program).name;
}

}  // namespace

void Simulator_Gl_Test::SetUp() {
    Gl_Test::SetUp();
    // A fatal assertion, so the lines below never pass a null context on.
    ASSERT_NE(ctx, nullptr);
    // Tests call GL directly as well, so bindings the context remembers from the test before may
    // no longer be the real ones.
    fs::invalidate_gl_state_cache(ctx);
    fs::uniform_name_check = true;
    fs::undeclared_uniform_hook = fail_on_undeclared_uniform;
}

void Simulator_Gl_Test::TearDown() {
    gl::api.Finish();
    fs::undeclared_uniform_hook = nullptr;
    Gl_Test::TearDown();
}

std::vector<GLuint> run_compute_test_program(const std::string &source, GLuint groups, std::vector<GLuint> input,
                                             const std::function<void(GLuint)> &set_uniforms) {
    // Copies the embedded files and adds the test source as one more, so that its includes resolve
    // against the same list.
    std::vector<fs::Shader_File> files(fs::embedded_shader_files().begin(), fs::embedded_shader_files().end());
    files.push_back({"shaders/Test/cs_test.glsl", source});
    const fs::Shader_Sources sources{files, "/nonexistent-override"};
    fs::Compiled_Shader shader;
    EXPECT_TRUE(fs::shader_compile_file(fs::Shader_Stage::Compute, "shaders/Test/cs_test.glsl", {}, sources, &shader));
    if (!fs::shader_validate(shader)) {
        ADD_FAILURE() << "the test shader does not compile";
        gl::api.DeleteShader(shader.handle);
        return input;
    }
    const GLuint program = gl::api.CreateProgram();
    gl::api.AttachShader(program, shader.handle);
    gl::api.LinkProgram(program);
    // A shader deleted while attached is only flagged and lives on with its program. Detaching
    // first lets it go now; the linked program keeps its own executable.
    gl::api.DetachShader(program, shader.handle);
    gl::api.DeleteShader(shader.handle);
    if (!fs::program_validate(program)) {
        ADD_FAILURE() << "the test shader does not link";
        gl::api.DeleteProgram(program);
        return input;
    }
    GLuint buffer = 0;
    gl::api.CreateBuffers(1, &buffer);
    gl::api.NamedBufferData(buffer, GLsizeiptr(input.size() * 4), input.data(), GL_STATIC_DRAW);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
    gl::api.UseProgram(program);
    // Runs after UseProgram, so the callback may use the plain glUniform calls, which act on the
    // current program, as well as those that take the program handle.
    if (set_uniforms) set_uniforms(program);
    gl::api.DispatchCompute(groups, 1, 1);
    // Shader writes to a storage buffer are incoherent: without this barrier the read below could
    // return the contents from before the dispatch.
    gl::api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    std::vector<GLuint> out(input.size());
    gl::api.GetNamedBufferSubData(buffer, 0, GLsizeiptr(out.size() * 4), out.data());
    gl::api.UseProgram(0);
    gl::api.DeleteProgram(program);
    gl::api.DeleteBuffers(1, &buffer);
    return out;
}

std::vector<GLuint> Simulator_Gl_Test::run_glsl(const std::string &source, GLuint groups, std::vector<GLuint> input,
                                                const std::function<void(GLuint)> &set_uniforms) {
    std::vector<GLuint> out = run_compute_test_program(source, groups, std::move(input), set_uniforms);
    // The run bound a program and storage buffer 0 behind the context's back. Without this the
    // simulator could skip a bind it believes is still in place.
    fs::invalidate_gl_state_cache(ctx);
    return out;
}

std::array<GLint, 3> texture_extent(GLuint texture) {
    std::array<GLint, 3> e{};
    gl::api.GetTextureLevelParameteriv(texture, 0, GL_TEXTURE_WIDTH, &e[0]);
    gl::api.GetTextureLevelParameteriv(texture, 0, GL_TEXTURE_HEIGHT, &e[1]);
    gl::api.GetTextureLevelParameteriv(texture, 0, GL_TEXTURE_DEPTH, &e[2]);
    return e;
}

GLint texture_internal_format(GLuint texture) {
    GLint f = 0;
    gl::api.GetTextureLevelParameteriv(texture, 0, GL_TEXTURE_INTERNAL_FORMAT, &f);
    return f;
}

GLint texture_parameter(GLuint texture, GLenum parameter) {
    GLint v = 0;
    gl::api.GetTextureParameteriv(texture, parameter, &v);
    return v;
}

namespace {

// For array textures the layer count is part of the extent, as height for 1D arrays and depth for
// 2D arrays, so layers are counted too. The casts come before the products to keep them out of
// int.
core::usize texel_count(GLuint texture) {
    const std::array<GLint, 3> e = texture_extent(texture);
    return core::usize(e[0]) * core::usize(e[1]) * core::usize(e[2]);
}

}  // namespace

std::vector<float> read_rgba(GLuint texture) {
    std::vector<float> out(texel_count(texture) * 4);
    // Makes earlier image stores from shaders visible to the read. An 8 × 8 × 8 texture then gives
    // 512 texels, 2048 floats and a buffer size of 8192 bytes.
    gl::api.MemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
    gl::api.GetTextureImage(texture, 0, GL_RGBA, GL_FLOAT, GLsizei(out.size() * sizeof(float)), out.data());
    return out;
}

// The texture must have an integer format: GL refuses GL_RED_INTEGER reads from float or
// normalized ones.
std::vector<GLuint> read_red_uint(GLuint texture) {
    std::vector<GLuint> out(texel_count(texture));
    gl::api.MemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
    gl::api.GetTextureImage(texture, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, GLsizei(out.size() * sizeof(GLuint)),
                            out.data());
    return out;
}

// The extent is in the form texture_extent returns, and `texels` must hold all of it, as no size
// is passed to GL. The upload call has to match the dimensions of the texture's target, hence the
// query; the 2D and 1D calls ignore the trailing extents.
void write_rgba(GLuint texture, std::array<GLint, 3> e, const std::vector<float> &texels) {
    gl::api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLint target = 0;
    gl::api.GetTextureParameteriv(texture, GL_TEXTURE_TARGET, &target);
    if (target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY) {
        gl::api.TextureSubImage3D(texture, 0, 0, 0, 0, e[0], e[1], e[2], GL_RGBA, GL_FLOAT, texels.data());
    } else if (target == GL_TEXTURE_2D || target == GL_TEXTURE_1D_ARRAY) {
        gl::api.TextureSubImage2D(texture, 0, 0, 0, e[0], e[1], GL_RGBA, GL_FLOAT, texels.data());
    } else {
        gl::api.TextureSubImage1D(texture, 0, 0, e[0], GL_RGBA, GL_FLOAT, texels.data());
    }
}

GLuint chain_slot(const fs::Context &ctx, fs::Texture_Name name, core::u32 offset) {
    return GLuint(fs::get_texture_chain_handle(ctx.textures[core::usize(name)], offset));
}

// The marker is matched as a substring, so a define that merely contains it counts too, and an
// empty marker matches every variant of the type. A failed variant adds a test failure but is
// still counted.
int count_built_variants(const fs::Context &ctx, fs::Program_Type type, std::string_view marker) {
    int built = 0;
    for (const fs::Program_Variant &v : ctx.program_variants)
        if (v.type == type && v.defines.find(marker) != std::string::npos) {
            EXPECT_FALSE(v.failed) << v.defines;
            ++built;
        }
    return built;
}

// The grid size is held in two places, and both are set before the textures are resized.
void set_grid(fs::Context *ctx, int w, int h, int d) {
    ctx->sim_ctx.num_voxels = {w, h, d};
    ctx->sim_ctx.advection_uniforms.sim.num_voxels = {w, h, d};
    fs::resize_volume_textures(ctx, {false, false, false, false});
}

Field read_field(const fs::Context &ctx, fs::Texture_Name name, core::u32 offset) {
    const GLuint texture = chain_slot(ctx, name, offset);
    const std::array<GLint, 3> e = texture_extent(texture);
    Field field(e[0], e[1], e[2]);
    field.texels = read_rgba(texture);
    return field;
}

// The field must have the extent of the slot's texture, because the upload takes its size from the
// texture.
Field upload_field(fs::Context *ctx, fs::Texture_Name name, core::u32 offset, const Field &field) {
    const GLuint texture = chain_slot(*ctx, name, offset);
    const std::array<GLint, 3> e = texture_extent(texture);
    EXPECT_EQ(e, (std::array<GLint, 3>{field.w, field.h, field.d}));
    write_rgba(texture, e, field.texels);
    return read_field(*ctx, name, offset);
}

GLint64 buffer_size(GLuint buffer) {
    GLint64 size = 0;
    gl::api.GetNamedBufferParameteri64v(buffer, GL_BUFFER_SIZE, &size);
    return size;
}

namespace {

PFNGLUSEPROGRAMPROC real_use_program = nullptr;
std::vector<GLuint> used_programs;

// Stands in for the real entry point and has its signature and calling convention. Only calls made
// through gl::api.UseProgram pass here, including UseProgram(0).
void APIENTRY counting_use_program(GLuint program) {
    used_programs.push_back(program);
    real_use_program(program);
}

}  // namespace

// One counter may live at a time, because the saved pointer and the list are shared by all
// instances: a second would save the counting function as the real one, which would then call
// itself.
Use_Program_Counter::Use_Program_Counter() {
    real_use_program = gl::api.UseProgram;
    used_programs.clear();
    gl::api.UseProgram = counting_use_program;
}

Use_Program_Counter::~Use_Program_Counter() { gl::api.UseProgram = real_use_program; }

int Use_Program_Counter::calls() const { return int(used_programs.size()); }

std::vector<GLuint> Use_Program_Counter::programs() const { return used_programs; }

// Subnormals are mantissa × 2^-24; normals add the implicit bit 0x400 and scale by 2^(exponent -
// 25). For 0x3C00 the exponent is 15 and the mantissa 0, giving 1024 × 2^-10 = 1.
float half_to_float(core::u32 h) {
    const core::u32 sign = (h >> 15) & 1u, exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
    float v;
    if (exponent == 0) v = std::ldexp(float(mantissa), -24);
    else if (exponent == 31) v = mantissa ? NAN : INFINITY;
    else v = std::ldexp(float(mantissa | 0x400u), int(exponent) - 25);
    return sign ? -v : v;
}

core::u32 float_to_half(float f) {
    core::u32 bits;
    std::memcpy(&bits, &f, 4);
    const core::u32 sign = (bits >> 16) & 0x8000u;
    // Moves the exponent from the float bias 127 to the half bias 15: 1.0 has 127 stored, which
    // becomes 15.
    const int exponent = int((bits >> 23) & 0xFFu) - 127 + 15;
    const core::u32 mantissa = bits & 0x7FFFFFu;
    // The smallest normal half, 2^-14, gets exponent 1; 2^-15 gets 0 and returns a zero that keeps
    // its sign.
    if (f == 0 || exponent <= 0) return sign;
    // 65536 is 2^16, so its exponent is 16 + 15 = 31, which is kept for infinity.
    if (exponent >= 31) return sign | 0x7C00u;
    return sign | (core::u32(exponent) << 10) | ((mantissa + 0x1000u) >> 13);
}

fs::Distance_Op sphere_op(std::array<float, 3> pos, float radius) {
    fs::Distance_Op op;
    op.type = 0;  // sphere
    op.pos = pos;
    op.previous_pos = pos;
    op.params[0] = radius;
    return op;
}

// The hooks are copied in the initializer, before any is replaced. The event list is static, so
// starting a recorder drops what an earlier one gathered, while the events stay readable after a
// recorder ends.
Section_Recorder::Section_Recorder() : saved_(kprofiler::section_hooks) {
    events().clear();
    kprofiler::section_hooks.flags = kprofiler::flag_recording;
    kprofiler::section_hooks.record_event = [](kprofiler::Event_Kind kind, std::string_view label,
                                         const core::Source_Location &, kprofiler::Event_Value **out) {
        // Static because the caller receives its address and may use it after the lambda returns.
        // All events share this one value.
        static kprofiler::Event_Value event;
        events().push_back((kind == kprofiler::Event_Kind::Begin_OpenGL_Block ? "+" : "-") + std::string(label));
        *out = &event;
        return true;
    };
    kprofiler::section_hooks.opengl_timestamp_create = nullptr;
}

Section_Recorder::~Section_Recorder() { kprofiler::section_hooks = saved_; }

std::vector<std::string> &Section_Recorder::events() {
    static std::vector<std::string> list;
    return list;
}

std::vector<std::string> Section_Recorder::opened() {
    std::vector<std::string> out;
    for (const std::string &e : events())
        if (e[0] == '+') out.push_back(e.substr(1));
    return out;
}

// Tracks nesting depth through the list. For +A +B -B +C +D -D -C -A and parent A, opening A sets
// `inside` to 1; B and C open at depth 1 and are taken, D opens at depth 2 and is not. Closing A
// brings the depth to 0 and ends the search, so a later section named A adds nothing. An unknown
// parent gives an empty list.
std::vector<std::string> Section_Recorder::children(const std::string &parent) {
    std::vector<std::string> out;
    int depth = 0;
    int inside = parent.empty() ? 0 : -1;  // the depth of the parent's children once found
    for (const std::string &e : events()) {
        if (e[0] == '+') {
            if (depth == inside) out.push_back(e.substr(1));
            ++depth;
            if (inside < 0 && e.substr(1) == parent) inside = depth;
        } else {
            --depth;
            if (!parent.empty() && inside >= 0 && depth < inside) break;
        }
    }
    return out;
}

// The reset gets a call of its own with stepping off, and its flag is cleared before the loop so
// that no step resets again. Step times start at 0: three steps run at 0, 1/60 and 2/60 s.
// Stepping is off again at the end, so a later do_simulation call does not advance the state by a
// flag left behind.
void run_from_hard_reset(fs::Context *ctx, int steps) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.should_step = false;
    sim.should_hard_reset = true;
    fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0.0);
    sim.should_hard_reset = false;
    sim.should_step = true;
    for (int step = 0; step < steps; ++step) {
        sim.simulation_time = step / 60.0;
        fs::do_simulation(ctx, fs::Draw_Mode::No_Render, sim.simulation_time);
    }
    sim.should_step = false;
}

void set_up_lit_plume(fs::Context *ctx, int n, int steps, int w, int h) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    set_grid(ctx, n, n, n);
    fumo_test::set_default_plume(&sim, n);
    fumo_test::set_lit_plume_render_settings(ctx, w, h);

    run_from_hard_reset(ctx, steps);
    // Leaves slots 0 and 1 of the Advection chain with the same state.
    fs::copy_texture(ctx, fs::Texture_Name::Advection, 0, fs::Texture_Name::Advection, 1);
}

// Capture and shading state go back to their defaults as a whole, including what a test set there
// itself. The grid and the texture contents stay as they are.
void clear_lit_plume(fs::Context *ctx) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.uniforms_distance_ops.clear();
    sim.uniforms_distance_ops_max_depth = 0;
    sim.advection_uniforms._.emitterCount = 0;
    sim.capture_data = fs::Capture_Data{};
    ctx->shading_ctx = fs::Shading_Context{};
}

}  // namespace sim_test
