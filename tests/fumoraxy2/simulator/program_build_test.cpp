/*
 * Builds the shader program table of the simulator in several ways and checks the report, the log,
 * the progress state and the programs that come out. Apart from the checks made on the fixture's
 * shared `ctx`, a test makes its own `fs::Context`, calls `init_program_table` on it before
 * `compile_programs`, and compares the outcome with what `program_rows` says should exist. Small
 * helpers run one build and hand back plain data, so the log sink and the stdout capture are
 * released before the results are judged. Broken shaders reach the build through a temporary
 * override directory, and cached programs through a directory that successive builds share.
 * Several pieces of state outlive a single build: the log sink, the thread-start limit, the stop
 * counters and the `gl::api` function pointers. They have to be set, reset or put back around the
 * build or calls they concern.
 */
#include "simulator_gl_fixture.h"

#include "support/test_support.h"

#include "core/log.h"
#include "fumoraxy2/simulator/program_cache.h"
#include "kts/kts.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace sim_test {
namespace {

using fs::Program_Type;

// Collects log messages for as long as the object lives. The constructor registers the object's
// own address, so it must stay where it was made until it is destroyed. The destructor clears the
// sink and does not bring back an earlier one, so captures must not be nested: the end of the
// inner one would leave the outer one without messages.
class Log_Capture {
public:
    Log_Capture() { (void)core::set_log_sink(&Log_Capture::sink, this); }
    ~Log_Capture() { (void)core::set_log_sink(nullptr, nullptr); }
    // Copies the texts of the error-level messages in the order they arrived, so the result can be
    // kept after the capture is gone.
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const core::Log_Message &m : messages)
            if (m.level == core::Log_Level::Error) out.push_back(m.text);
        return out;
    }
    std::vector<core::Log_Message> messages;

private:
    // Static because the log takes a plain function and a user pointer. The cast gets back the
    // `this` that the constructor passed in.
    static void sink(void *user, const core::Log_Message &message) {
        static_cast<Log_Capture *>(user)->messages.push_back(message);
    }
};

using ProgramBuildTest = Simulator_Gl_Test;

// Every built program is linked and fits the limits that every OpenGL 4.5 driver guarantees;
// the shared memory each one declares is reported.
TEST_F(ProgramBuildTest, EveryBuiltProgramLinksWithinTheMinimumLimits) {
    // Both limits start at zero, so if a query wrote nothing the comparisons below would fail
    // instead of passing unnoticed.
    GLint max_invocations = 0, max_shared = 0;
    gl::api.GetIntegerv(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, &max_invocations);
    gl::api.GetIntegerv(GL_MAX_COMPUTE_SHARED_MEMORY_SIZE, &max_shared);
    const fs::Shader_Sources sources = fs::default_shader_sources();
    std::string report = "program                                   local size    shared bytes\n";
    for (const fs::Program_Row &row : fs::program_rows()) {
        if (!row.built) continue;
        SCOPED_TRACE(std::string(row.name));
        const GLuint program = GLuint(fs::program_handle(*ctx, row.type));
        ASSERT_TRUE(gl::api.IsProgram(program));
        GLint linked = GL_FALSE;
        gl::api.GetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
        // Raster programs are checked for linking alone. The `std::get` below would throw for a
        // row that holds another kind of program.
        if (row.kind != fs::Program_Kind::Compute) continue;

        const auto &compute = std::get<fs::Program_Compute>(ctx->programs[core::usize(row.type)]);
        GLint size[3] = {};
        // The work-group size is known in three places: the table row, the stored program and the
        // linked program in the driver. The two comparisons that follow tie all three together.
        gl::api.GetProgramiv(program, GL_COMPUTE_WORK_GROUP_SIZE, size);
        EXPECT_EQ(compute.local_size, row.declared_local_size);
        EXPECT_EQ((std::array<core::u32, 3>{core::u32(size[0]), core::u32(size[1]), core::u32(size[2])}),
                  compute.local_size);
        // 1024 invocations is the least an OpenGL 4.5 driver must allow, and the driver at hand
        // may allow more. A 16×16×8 group has 2048 and fails here even where the local limit would
        // accept it.
        EXPECT_LE(size[0] * size[1] * size[2], 1024);
        EXPECT_LE(size[0] * size[1] * size[2], max_invocations);
        // At most 8 images, on units 0 to 7 (GL_MAX_COMPUTE_IMAGE_UNIFORMS and GL_MAX_IMAGE_UNITS).
        GLint uniforms = 0, images = 0;
        gl::api.GetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &uniforms);
        // The linked program is asked for its active uniforms, so an image that the source
        // declares but does not use is not counted.
        for (GLint u = 0; u < uniforms; ++u) {
            const GLenum properties[2] = {GL_TYPE, GL_LOCATION};
            GLint values[2] = {};
            gl::api.GetProgramResourceiv(program, GL_UNIFORM, GLuint(u), 2, properties, 2, nullptr, values);
            // The image types have consecutive enum values between these two, so the range test
            // keeps images of every shape and format class and passes over samplers and plain
            // uniforms.
            if (GLenum(values[0]) < GL_IMAGE_1D || GLenum(values[0]) > GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE_ARRAY) continue;
            ++images;
            GLint unit = -1;
            // The value of an image uniform is the unit it reads from, so an ordinary integer
            // query at its location gives the unit. The start value of -1 fails the range check if
            // nothing is written.
            gl::api.GetUniformiv(program, values[1], &unit);
            EXPECT_TRUE(unit >= 0 && unit < 8) << "an image on unit " << unit;
        }
        EXPECT_LE(images, 8);

        // Shared memory is counted from the source text, not asked of the driver. The source is
        // preprocessed again with the row's own constants, because those can set the size of a
        // shared array. The `local_size` filled in here is not read afterwards.
        std::array<core::u32, 3> local_size{1, 1, 1};
        fs::Include_Set includes;
        std::string text;
        ASSERT_TRUE(fs::shader_preprocess(sources, row.filename_compute,
                                          std::span(row.consts.data(), core::usize(row.consts_cnt)), &includes,
                                          &local_size, &text));
        const fs::Shared_Memory_Use shared = fs::declared_shared_memory(text);
        EXPECT_TRUE(shared.complete);
        // 32768 bytes is the smallest shared memory limit OpenGL 4.5 permits. As with the
        // invocations, both that figure and the limit of the driver in use must hold.
        EXPECT_LE(shared.bytes, 32768u);
        EXPECT_LE(shared.bytes, core::u64(max_shared));
        core::format_to(report, "%-40s  %3d×%3d×%-3d  %d\n", row.name, size[0], size[1], size[2], shared.bytes);
    }
    // The table goes into the test result file as a property as well as to the console.
    RecordProperty("shared_memory_report", report);
    std::printf("%s", report.c_str());
}

TEST_F(ProgramBuildTest, BuildCountsMissingRowsAndPublishesProgress) {
    // A separate context keeps this build away from the programs in the fixture's `ctx`.
    auto other = std::make_unique<fs::Context>();
    fs::init_program_table(other.get());
    fs::Splash_Progress splash;
    other->splash_ctx = &splash;
    fs::Program_Build_Report report;
    // The capture has to exist before the build starts, since the timing and missing-program lines
    // are logged during the call.
    Log_Capture log;
    ASSERT_TRUE(fs::compile_programs(other.get(), fs::default_shader_sources(), &report));
    core::usize built = 0;
    for (const fs::Program_Row &row : fs::program_rows()) built += row.built ? 1 : 0;
    EXPECT_EQ(report.built, built);
    const core::usize rows = fs::program_type_count - 1;  // every row but `Invalid`
    EXPECT_EQ(report.missing, rows - built);
    // `Invalid` in `failed` means that no program failed.
    EXPECT_EQ(report.failed, Program_Type::Invalid);
    // More than one core here: the build runs on worker threads.
    EXPECT_TRUE(report.parallel);
    EXPECT_GT(report.threads, 1u);
    // The divisor is one more than the number of programs, so the finished build leaves the
    // progress just short of 1. With 99 programs it would stop at 99 / 100 = 0.99.
    EXPECT_DOUBLE_EQ(splash.progress.load(), double(built) / double(built + 1));
    EXPECT_TRUE(splash.present.load());
    bool timing = false, missing = false;
    for (const core::Log_Message &m : log.messages) {
        // The time after the tab differs from run to run, so the prefix alone is compared. The
        // missing-program line has fixed numbers and is compared whole.
        timing = timing || (m.level == core::Log_Level::Info && m.text.starts_with("Total processing time: \t"));
        missing = missing || m.text == core::format("%d of %d programs are not written yet", rows - built, rows);
    }
    EXPECT_TRUE(timing);
    EXPECT_TRUE(missing);
    fs::fini_programs(other.get());
}

// A start-up build links only the rows a new project needs at once; every other built row is
// linked at its first use, with its uniforms and work-group size as the full build gives them.
TEST_F(ProgramBuildTest, StartUpBuildLeavesTheOtherRowsForTheirFirstUse) {
    auto other = std::make_unique<fs::Context>();
    fs::init_program_table(other.get());
    fs::Program_Build_Options options;
    options.start_up_only = true;
    fs::Program_Build_Report report;
    Log_Capture log;
    ASSERT_TRUE(fs::compile_programs(other.get(), fs::default_shader_sources(), &report, options));
    // The two counters split the built rows between them, so together `report.built` and
    // `report.deferred` must account for each built row once.
    core::usize needed = 0, later = 0;
    for (const fs::Program_Row &row : fs::program_rows()) {
        if (!row.built) continue;
        (fs::program_needed_at_start_up(row.type) ? needed : later) += 1;
    }
    EXPECT_EQ(report.built, needed);
    EXPECT_EQ(report.deferred, later);
    // Guards the purpose of the option: most of the work has to be put off, or a start-up build
    // would save little.
    EXPECT_GT(later, needed);
    bool logged = false;
    for (const core::Log_Message &m : log.messages)
        logged = logged || m.text == core::format("%d programs are built at their first use", later);
    EXPECT_TRUE(logged);

    // Every deferred compute row, once asked for, matches the row of a full build.
    auto full = std::make_unique<fs::Context>();
    // The reference context is built without the start-up option, and with a null report, which
    // the call accepts.
    fs::init_program_table(full.get());
    ASSERT_TRUE(fs::compile_programs(full.get(), fs::default_shader_sources(), nullptr));
    core::usize checked = 0;
    for (const fs::Program_Row &row : fs::program_rows()) {
        if (!row.built || fs::program_needed_at_start_up(row.type)) continue;
        const core::usize i = core::usize(row.type);
        // The order of these three checks matters. `program_handle` links a deferred row when it
        // is asked for, which lowers the flag, so the flag has to be read before the handle and
        // again after it.
        ASSERT_TRUE(other->program_deferred[i]) << row.name;
        EXPECT_NE(fs::program_handle(*other, row.type), 0u) << row.name;
        EXPECT_FALSE(other->program_deferred[i]) << row.name;
        // `get_if` gives null for a raster program. Such a row has had its handle and flag checked
        // above, but has no work-group size to compare.
        const auto *lazy = std::get_if<fs::Program_Compute>(&other->programs[i]);
        const auto *eager = std::get_if<fs::Program_Compute>(&full->programs[i]);
        if (!lazy || !eager) continue;
        EXPECT_EQ(lazy->local_size, eager->local_size) << row.name;
        EXPECT_EQ(lazy->uniforms.size(), eager->uniforms.size()) << row.name;
        ++checked;
    }
    // Without this the loop could skip each row and the test would pass with nothing compared.
    EXPECT_GT(checked, 0u);
    fs::fini_programs(other.get());
    EXPECT_FALSE(other->program_deferred[core::usize(Program_Type::Particles_Lighting_2)]);
    fs::fini_programs(full.get());
}

// Compile workers the system gives no thread for: the build goes on with the ones that started,
// or on the calling thread when none did, builds what a full start gives, and says so.
TEST_F(ProgramBuildTest, CompileWorkersThatCannotStartLeaveTheBuildToTheOthers) {
    // One round: how many thread starts succeed, how many threads the report must then name, and
    // the exact text of the warning.
    struct Case {
        kts::i64 allowed;
        core::usize threads;  // that built the programs
        const char *words;
    };
    // Four workers are asked for in each round, and the first refused start ends the attempts, so
    // tried and not tried add up to 4. With 2 starts allowed the third is refused: 2 of 3 started,
    // 1 not tried. With 0 allowed the first is refused, 3 are not tried, and the calling thread
    // counts as the one thread.
    for (const Case c : {Case{2, 2, "2 of 3 shader compile workers tried could start (the system gives no more threads; "
                                     "1 more not tried); the started ones build the programs"},
                         Case{3, 3, "3 of 4 shader compile workers tried could start (the system gives no more threads; "
                                     "0 more not tried); the started ones build the programs"},
                         Case{0, 1, "0 of 1 shader compile workers tried could start (the system gives no more threads; "
                                    "3 more not tried); the programs are built on the main thread"}}) {
        SCOPED_TRACE(testing::Message() << c.allowed << " thread starts allowed");
        auto other = std::make_unique<fs::Context>();
        fs::init_program_table(other.get());
        fs::Program_Build_Options options{4};
        options.start_up_only = true;
        fs::Program_Build_Report report;
        bool ok = false;
        std::vector<core::Log_Message> messages;
        {
            // The inner block ends the capture before the checks run. The result and the messages
            // are kept in variables outside it.
            Log_Capture log;
            kts::refuse_thread_starts_after(c.allowed);
            ok = fs::compile_programs(other.get(), fs::default_shader_sources(), &report, options);
            // Lifts the limit as soon as the build returns. It is not bound to the context, so
            // left in place it would still hold in the next round and in later tests.
            kts::refuse_thread_starts_after(-1);
            messages = log.messages;
        }
        EXPECT_TRUE(ok);
        core::usize needed = 0;
        for (const fs::Program_Row &row : fs::program_rows()) {
            // Deferred rows are left out because asking for their handle would build them on the
            // spot, and the check is about what the build itself produced.
            if (!row.built || !fs::program_needed_at_start_up(row.type)) continue;
            ++needed;
            EXPECT_NE(fs::program_handle(*other, row.type), 0u) << row.name;
        }
        EXPECT_EQ(report.built, needed);
        EXPECT_EQ(report.failed, Program_Type::Invalid);
        EXPECT_EQ(report.threads, c.threads);
        const bool said = std::any_of(messages.begin(), messages.end(), [&](const core::Log_Message &m) {
            return m.level == core::Log_Level::Warning && m.text == c.words;
        });
        EXPECT_TRUE(said) << c.words;
        fs::fini_programs(other.get());
    }
}

// Builds the table with one file replaced through the disk override; the report and what was
// printed come back.
struct Failed_Build {
    // Starts with the value the callers do not expect, so a result that was not filled in cannot
    // pass for a failed build.
    bool ok = true;
    fs::Program_Build_Report report;
    std::vector<std::string> errors;
    std::string printed;
    bool anything_left = false;
};

// `path` is relative, with the folders the shader has in the embedded set, such as
// `shaders/Utils/cs_blend.glsl`. The temporary directory is the override root, and files it lacks
// come from the embedded set. `dir` is declared first so that it stays in place until the build
// has read it.
Failed_Build build_with_override(const std::string &path, const std::string &text, core::usize threads) {
    fumo_test::Temp_Dir dir;
    const std::filesystem::path file = dir.path / path;
    // The shader's subfolders do not exist in a fresh temporary directory and have to be made
    // before the file is written.
    std::filesystem::create_directories(file.parent_path());
    EXPECT_TRUE(fumo_test::write_native_file(file, text));
    auto other = std::make_unique<fs::Context>();
    fs::init_program_table(other.get());
    Failed_Build out;
    {
        Log_Capture log;
        ::testing::internal::CaptureStdout();
        out.ok = fs::compile_programs(other.get(), fs::Shader_Sources{fs::embedded_shader_files(), dir.path.string()},
                                      &out.report, fs::Program_Build_Options{threads});
        // Ends the stdout capture begun just before the build. The two calls must stay paired,
        // since GoogleTest allows one such capture at a time.
        out.printed = ::testing::internal::GetCapturedStdout();
        out.errors = log.errors();
    }
    // Goes through the unbuilt rows as well, so a handle left anywhere in the table is noticed.
    for (const fs::Program_Row &row : fs::program_rows()) out.anything_left = out.anything_left || fs::program_handle(*other, row.type) != 0;
    return out;
}

// A failed build must look the same on the calling thread and on worker threads.
constexpr core::usize build_modes[] = {1, 0};

// The driver's complaints about the broken shader are expected; anything else is not.
void drop_compiler_messages() {
    // Taking the messages also empties the store, so calling this after each build keeps one
    // round's complaints out of the next.
    for (const fumo_test::Gl_Message &m : Simulator_Gl_Test::take_gl_messages()) {
        if (m.source == GL_DEBUG_SOURCE_SHADER_COMPILER) continue;
        // Messages that are not errors are dropped here too. `ADD_FAILURE` does not stop the loop,
        // so several unexpected errors are all reported.
        if (fumo_test::is_gl_error(m)) ADD_FAILURE() << fumo_test::describe_gl_message(m);
    }
}

TEST_F(ProgramBuildTest, AShaderThatFailsToCompileIsReportedWithItsNumberedSource) {
    const std::string broken =
        "#version 440 core\n"
        "layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;\n"
        "void main() {\n"
        "    float x = undefined_name * 2.0;\n"
        "}\n";
    // A thread count of 1 builds on the calling thread; 0 leaves the number to the build, which
    // then uses workers.
    for (const core::usize threads : build_modes) {
        SCOPED_TRACE(threads == 1 ? "one thread" : "worker threads");
        const Failed_Build b = build_with_override("shaders/Utils/cs_blend.glsl", broken, threads);
        drop_compiler_messages();
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.report.failed, Program_Type::Blend);
        // Stops the test here if the count is wrong, because both elements are indexed below. The
        // line naming the program comes first and the shader's own message second.
        ASSERT_EQ(b.errors.size(), 2u);
        EXPECT_EQ(b.errors[0], "Building program Blend failed");
        // The wording after this prefix belongs to the driver, so the next check looks only for
        // the undeclared name in it.
        EXPECT_TRUE(b.errors[1].starts_with("Shader \"shaders/Utils/cs_blend.glsl\" failed to compile:\n")) << b.errors[1];
        EXPECT_NE(b.errors[1].find("undefined_name"), std::string::npos) << "the driver's message: " << b.errors[1];
        // Not an NVIDIA driver: the whole source, numbered.
        EXPECT_EQ(b.printed,
                  "   1  | #version 440 core\n"
                  "   2  | layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;\n"
                  "   3  | void main() {\n"
                  "   4  |     float x = undefined_name * 2.0;\n"
                  "   5  | }\n"
                  "   6  | \n");
        EXPECT_FALSE(b.anything_left) << "every program and shader is released";
    }
}

// The stop hook of the build: yes from its `stop_after`-th question on.
int stop_questions = 0;
// The hook takes no arguments, so its limit and its count live at namespace scope. Both must be
// set again before each build that uses the hook.
int stop_after = 0;
// Counts the question first and then compares. With `stop_after` 0 the first question gives 1 > 0
// and stops; with 4 the first four are answered no and the fifth yes.
bool stop_when_asked_enough() { return ++stop_questions > stop_after; }

// A build asked to stop (a termination signal at start-up) ends without building the rest,
// keeps no program, says so with the count of the programs that build was to make (those of
// the start-up alone when the rest wait for their first use), and is not a failure. Asked
// before anything is built and after a few programs, on the calling thread and on workers.
TEST_F(ProgramBuildTest, AStoppedBuildKeepsNothingAndSaysSo) {
    for (const core::usize threads : build_modes) {
        for (const int after : {0, 4}) {
            for (const bool start_up_only : {false, true}) {
                // The start-up programs are few enough for workers to build them all before a
                // later question, so that build is stopped only before anything is built.
                if (start_up_only && after != 0) continue;
                SCOPED_TRACE(core::format("%s, stopped after %d questions%s", threads == 1 ? "one thread" : "worker threads",
                                          after, start_up_only ? ", start-up programs only" : ""));
                auto other = std::make_unique<fs::Context>();
                fs::init_program_table(other.get());
                stop_questions = 0;
                stop_after = after;
                fs::Program_Build_Options options{threads};
                options.stop_requested = stop_when_asked_enough;
                options.start_up_only = start_up_only;
                // Works out the total that the log line must name. Each condition adds 0 or 1, and
                // rows of kind `None` have no program to make.
                int to_build = 0;
                for (const fs::Program_Row &row : fs::program_rows())
                    to_build += row.kind != fs::Program_Kind::None && row.built &&
                                (!start_up_only || fs::program_needed_at_start_up(row.type));
                fs::Program_Build_Report report;
                Log_Capture log;
                // The call returns false for a stop just as for a failure. A caller tells them
                // apart by `stopped`, with `failed` still at `Invalid`.
                EXPECT_FALSE(fs::compile_programs(other.get(), fs::default_shader_sources(), &report, options));
                EXPECT_TRUE(report.stopped);
                EXPECT_EQ(report.failed, Program_Type::Invalid);
                // Zero even when some programs were finished before the stop, because those are
                // released again. How far the build got appears in the log line alone.
                EXPECT_EQ(report.built, 0u);
                EXPECT_TRUE(log.errors().empty());
                bool anything_left = false;
                // This also covers the rows put off by a start-up build: a lookup that still
                // linked one on demand would give a handle and fail the check.
                for (const fs::Program_Row &row : fs::program_rows())
                    anything_left = anything_left || fs::program_handle(*other, row.type) != 0;
                EXPECT_FALSE(anything_left);
                bool said = false, finished = false;
                for (const core::Log_Message &m : log.messages) {
                    // The number of programs finished before the stop can vary with the threads,
                    // so the fixed start and the total at the end are compared and the figure
                    // between them is not.
                    if (m.text.starts_with("The program build was stopped with ")) {
                        said = true;
                        EXPECT_TRUE(m.text.ends_with(core::format(" of %d programs built", to_build))) << m.text;
                    }
                    finished = finished || m.text.starts_with("Total processing time");
                }
                EXPECT_TRUE(said);
                EXPECT_FALSE(finished);
                // The exact count is checked for this case alone. One question means that the
                // build did not go on asking once it was told to stop.
                if (after == 0) {
                    EXPECT_EQ(stop_questions, 1) << "asked once, before anything was built";
                }
                drop_compiler_messages();
            }
        }
    }
    // Stopped at once, the start-up keeps its buffers for fini_context and makes nothing more.
    auto stopped = std::make_unique<fs::Context>();
    // The loop above left its last values in the counters, so they are set again before the hook
    // is used by a whole context.
    stop_questions = 0;
    stop_after = 0;
    stopped->stop_requested = stop_when_asked_enough;
    fs::init_context(stopped.get(), nullptr);
    EXPECT_TRUE(stopped->start_up_stopped);
    EXPECT_EQ(stopped->framebuffer, 0u);
    // Teardown is run on a context whose start-up ended part of the way, so it has to cope with
    // objects that were not made.
    fs::fini_context(stopped.get());
}

TEST_F(ProgramBuildTest, AProgramOverTheSharedMemoryLimitFailsTheBuild) {
    // 9000 values of 4 bytes make 36000 bytes of shared memory, above 32768. The indices stay
    // inside the array: the highest written is 255 × 35 = 8925 and the reads run from 8744 to
    // 8999. The size is therefore the one thing wrong with the shader.
    const std::string too_big =
        "#version 440 core\n"
        "layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;\n"
        "layout(std430, binding = 0) buffer Out { uint values[]; };\n"
        "shared uint staged[9000];\n"
        "void main() {\n"
        "    staged[gl_LocalInvocationIndex * 35u] = gl_LocalInvocationIndex;\n"
        "    barrier();\n"
        "    values[gl_GlobalInvocationID.x] = staged[8999u - gl_LocalInvocationIndex];\n"
        "}\n";
    // Confirms the premise without the driver: the source scan itself must see the array as over
    // the limit.
    EXPECT_GT(fs::declared_shared_memory(too_big).bytes, 32768u);
    for (const core::usize threads : build_modes) {
        SCOPED_TRACE(threads == 1 ? "one thread" : "worker threads");
        const Failed_Build b = build_with_override("shaders/Utils/cs_copy_part.glsl", too_big, threads);
        drop_compiler_messages();
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.report.failed, Program_Type::Copy_Part);
        // Guards the index below. The number of errors is left open here, and only the first,
        // which names the program, is compared.
        ASSERT_FALSE(b.errors.empty());
        EXPECT_EQ(b.errors[0], "Building program Copy_Part failed");
        EXPECT_FALSE(b.anything_left);
    }
}

TEST_F(ProgramBuildTest, APreprocessingFailureNamesTheProgram) {
    for (const core::usize threads : build_modes) {
        SCOPED_TRACE(threads == 1 ? "one thread" : "worker threads");
        // The missing include is found while the source is put together, before there is anything
        // to compile. The cause is therefore logged first and the program second, the reverse of a
        // compile error.
        const Failed_Build b = build_with_override("shaders/Utils/cs_swap.glsl",
                                                   "#version 440 core\n#include \"shaders/Common/absent.glinc\"\n", threads);
        drop_compiler_messages();
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.report.failed, Program_Type::Swap);
        EXPECT_EQ(b.errors, (std::vector<std::string>{"Source shaders/Common/absent.glinc not found",
                                                      "Building program Swap failed"}));
        EXPECT_FALSE(b.anything_left);
    }
}

// The shader's sum reads a component of each uniform because the linker drops uniforms that have
// no effect, and a dropped one would have no location to write to or read back from.
TEST_F(ProgramBuildTest, UniformSettersWriteEveryKindAtItsLocation) {
    // `Init` rebuilt from a source that uses one uniform of every kind the setters write.
    const std::string all_kinds =
        "#version 440 core\n"
        "layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;\n"
        "layout(std430, binding = 0) buffer Out { float sink[]; };\n"
        "uniform int u_int; uniform bool u_bool; uniform float u_float; uniform vec2 u_vec2;\n"
        "uniform vec3 u_vec3; uniform vec4 u_vec4; uniform ivec2 u_ivec2; uniform ivec3 u_ivec3;\n"
        "uniform ivec4 u_ivec4; uniform uint u_uint; uniform uvec3 u_uvec3; uniform uvec4 u_uvec4;\n"
        "uniform mat4 u_mat4;\n"
        "void main() {\n"
        "    sink[0] = float(u_int) + float(u_bool) + u_float + u_vec2.y + u_vec3.z + u_vec4.w + float(u_ivec2.y)\n"
        "            + float(u_ivec3.z) + float(u_ivec4.w) + float(u_uint) + float(u_uvec3.z) + float(u_uvec4.w)\n"
        "            + u_mat4[3][2];\n"
        "}\n";
    // The override directory replaces just the source of `Init`; the other programs are built from
    // the embedded files as usual.
    fumo_test::Temp_Dir dir;
    std::filesystem::create_directories(dir.path / "shaders/Utils");
    ASSERT_TRUE(fumo_test::write_native_file(dir.path / "shaders/Utils/cs_init.glsl", all_kinds));
    auto other = std::make_unique<fs::Context>();
    fs::init_program_table(other.get());
    ASSERT_TRUE(fs::compile_programs(other.get(), fs::Shader_Sources{fs::embedded_shader_files(), dir.path.string()},
                                     nullptr));
    fs::Context *c = other.get();
    const Program_Type t = Program_Type::Init;
    fs::set_uniform_int(c, t, "u_int", -3);
    fs::set_uniform_bool(c, t, "u_bool", true);
    fs::set_uniform_float(c, t, "u_float", 1.5f);
    fs::set_uniform_vec2(c, t, "u_vec2", 1, 2);
    fs::set_uniform_vec3(c, t, "u_vec3", 1, 2, 3);
    fs::set_uniform_vec4(c, t, "u_vec4", 1, 2, 3, 4);
    fs::set_uniform_ivec2(c, t, "u_ivec2", -1, -2);
    fs::set_uniform_ivec3(c, t, "u_ivec3", -1, -2, -3);
    fs::set_uniform_ivec4(c, t, "u_ivec4", -1, -2, -3, -4);
    // 4000000000 is above 2147483647, the largest signed 32-bit value, so the part of the unsigned
    // range that a signed integer cannot hold is covered.
    fs::set_uniform_uint(c, t, "u_uint", 4000000000u);
    fs::set_uniform_uvec3(c, t, "u_uvec3", 7, 8, 9);
    fs::set_uniform_uvec4(c, t, "u_uvec4", 7, 8, 9, 10);
    fs::Mat4 m{};
    // Sixteen different values make the element order visible. If the matrix were transposed on
    // the way, the second element read back would be 4 instead of 1.
    for (int i = 0; i < 16; ++i) m[core::usize(i)] = float(i);
    fs::set_uniform_mat4(c, t, "u_mat4", m);

    const GLuint p = GLuint(fs::program_handle(*c, t));
    // Takes the location from the stored uniform map, not from GL, so the reads below also prove
    // that the stored locations are those of the linked program. A missing name is recorded as a
    // failure and gives -1 instead of a null dereference.
    const auto location = [&](const char *name) {
        const fs::Uniform_Info *info = fs::find_uniform(*c, t, name);
        EXPECT_NE(info, nullptr) << name;
        return info ? info->location : -1;
    };
    // The buffers are sized for the largest type and reused. A query writes just the components of
    // its uniform, so each check compares that many and ignores what earlier reads left behind.
    GLint iv[4] = {};
    GLuint uv[4] = {};
    GLfloat fv[16] = {};
    gl::api.GetUniformiv(p, location("u_int"), iv);
    EXPECT_EQ(iv[0], -3);
    gl::api.GetUniformiv(p, location("u_bool"), iv);
    EXPECT_EQ(iv[0], 1);
    gl::api.GetUniformfv(p, location("u_float"), fv);
    EXPECT_EQ(fv[0], 1.5f);
    gl::api.GetUniformfv(p, location("u_vec2"), fv);
    EXPECT_EQ(std::vector<float>(fv, fv + 2), (std::vector<float>{1, 2}));
    gl::api.GetUniformfv(p, location("u_vec3"), fv);
    EXPECT_EQ(std::vector<float>(fv, fv + 3), (std::vector<float>{1, 2, 3}));
    gl::api.GetUniformfv(p, location("u_vec4"), fv);
    EXPECT_EQ(std::vector<float>(fv, fv + 4), (std::vector<float>{1, 2, 3, 4}));
    gl::api.GetUniformiv(p, location("u_ivec2"), iv);
    EXPECT_EQ(std::vector<GLint>(iv, iv + 2), (std::vector<GLint>{-1, -2}));
    gl::api.GetUniformiv(p, location("u_ivec3"), iv);
    EXPECT_EQ(std::vector<GLint>(iv, iv + 3), (std::vector<GLint>{-1, -2, -3}));
    gl::api.GetUniformiv(p, location("u_ivec4"), iv);
    EXPECT_EQ(std::vector<GLint>(iv, iv + 4), (std::vector<GLint>{-1, -2, -3, -4}));
    gl::api.GetUniformuiv(p, location("u_uint"), uv);
    EXPECT_EQ(uv[0], 4000000000u);
    gl::api.GetUniformuiv(p, location("u_uvec3"), uv);
    EXPECT_EQ(std::vector<GLuint>(uv, uv + 3), (std::vector<GLuint>{7, 8, 9}));
    gl::api.GetUniformuiv(p, location("u_uvec4"), uv);
    EXPECT_EQ(std::vector<GLuint>(uv, uv + 4), (std::vector<GLuint>{7, 8, 9, 10}));
    gl::api.GetUniformfv(p, location("u_mat4"), fv);
    EXPECT_EQ(std::vector<float>(fv, fv + 16), std::vector<float>(m.begin(), m.end())) << "column order, not transposed";
    const fs::Uniform_Info *mat = fs::find_uniform(*c, t, "u_mat4");
    ASSERT_NE(mat, nullptr);
    // `kind` holds the GL type of the uniform. `size` counts array elements, not components, so a
    // single matrix has size 1.
    EXPECT_EQ(mat->kind, GLenum(GL_FLOAT_MAT4));
    EXPECT_EQ(mat->size, 1);
    EXPECT_EQ(mat->name, "u_mat4");
    fs::fini_programs(c);
}

// The program cache and the uniform map: one glUseProgram per change of program, and no GL
// query when a uniform is set.
PFNGLGETUNIFORMLOCATIONPROC real_get_uniform_location = nullptr;
// The replacements installed below must convert to plain function pointers and so cannot capture
// anything. The real entry points and the counters are kept at namespace scope for that reason.
PFNGLUNIFORM1FPROC real_uniform1f = nullptr;
int location_queries = 0;
int float_writes = 0;

TEST_F(ProgramBuildTest, UniformCacheSetsNothingTwice) {
    // The real pointers must be saved before the replacements go in, since the replacements call
    // through them.
    real_get_uniform_location = gl::api.GetUniformLocation;
    real_uniform1f = gl::api.Uniform1f;
    location_queries = 0;
    float_writes = 0;
    gl::api.GetUniformLocation = [](GLuint p, const GLchar *name) {
        ++location_queries;
        return real_get_uniform_location(p, name);
    };
    gl::api.Uniform1f = [](GLint at, GLfloat v) {
        ++float_writes;
        real_uniform1f(at, v);
    };
    const GLuint blend = GLuint(fs::program_handle(*ctx, Program_Type::Blend));
    const GLuint swap = GLuint(fs::program_handle(*ctx, Program_Type::Swap));
    fs::undeclared_uniform_hook = nullptr;  // the names below that no program has are on purpose
    {
        // The expected tally of program changes is Blend 1, Swap 2, back to Blend 3, Blend again
        // after the cache is invalidated 4, and program 0 for `Invalid` 5. Float writes reach 2
        // with the first two settings and 3 with the value 0.75.
        Use_Program_Counter counter;
        fs::set_uniform_float(ctx, Program_Type::Blend, "blend", 0.25f);
        fs::set_uniform_float(ctx, Program_Type::Blend, "blend", 0.5f);
        fs::set_uniform_ivec3(ctx, Program_Type::Swap, "size", 1, 2, 3);
        // The second float setting finds Blend already current, so three settings cause two
        // changes of program.
        EXPECT_EQ(counter.programs(), (std::vector<GLuint>{blend, swap}));

        // A name the program does not have makes the program current and writes nothing.
        fs::set_uniform_float(ctx, Program_Type::Blend, "size", 1.0f);
        EXPECT_EQ(counter.programs(), (std::vector<GLuint>{blend, swap, blend}));
        EXPECT_EQ(float_writes, 2);

        // After the cache is invalidated the current program is made current again.
        fs::invalidate_gl_state_cache(ctx);
        fs::set_uniform_float(ctx, Program_Type::Blend, "blend", 0.75f);
        // Blend was still current in GL, but the cache no longer knows it, so one more call is
        // made.
        EXPECT_EQ(counter.calls(), 4);

        // `Invalid` makes no program current and sets nothing.
        fs::set_uniform_float(ctx, Program_Type::Invalid, "blend", 1.0f);
        EXPECT_EQ(counter.programs().back(), 0u);
        EXPECT_EQ(float_writes, 3);
        fs::set_uniform_float(ctx, Program_Type::Invalid, "blend", 1.0f);
        // The second setting on `Invalid` finds program 0 already current and adds no call.
        EXPECT_EQ(counter.calls(), 5);
    }
    // The real functions go back before anything else uses them. Only `EXPECT_` checks stand
    // between the replacement and this point, because a failing `ASSERT_` would return early and
    // leave the counting versions installed.
    gl::api.GetUniformLocation = real_get_uniform_location;
    gl::api.Uniform1f = real_uniform1f;
    EXPECT_EQ(location_queries, 0);
    GLfloat value = 0;
    gl::api.GetUniformfv(blend, fs::find_uniform(*ctx, Program_Type::Blend, "blend")->location, &value);
    // The last valid write was 0.75. The settings of 1.0 went to a name that Blend lacks and to
    // `Invalid`, so neither may show up here.
    EXPECT_EQ(value, 0.75f);
}


using ProgramCacheTest = Simulator_Files_Gl_Test;

// What one build of the table gave: the report and, per row, the uniforms and work-group size.
struct Cached_Build {
    fs::Program_Build_Report report;
    // Plain text lets two builds be compared with one equality check, and a mismatch prints the
    // differing line.
    std::vector<std::string> programs;  // one line per built row
    std::vector<core::Log_Message> log;
};

// Starts from a new context each time, so when two calls name the same directory, the cache
// entries there are what the second can take over from the first. The programs are released before
// returning; the result holds text and counts only.
Cached_Build build_with_cache(kio::Context *files, std::string_view directory, core::usize threads) {
    auto other = std::make_unique<fs::Context>();
    fs::init_program_table(other.get());
    Cached_Build out;
    {
        Log_Capture log;
        EXPECT_TRUE(fs::compile_programs(other.get(), fs::default_shader_sources(), &out.report,
                                         fs::Program_Build_Options{threads, files, directory}));
        out.log = log.messages;
    }
    for (const fs::Program_Row &row : fs::program_rows()) {
        if (!row.built) continue;
        const Program_Type type = row.type;
        EXPECT_NE(fs::program_handle(*other, type), 0u) << row.name;
        // The line holds the row name, the work-group size for a compute program, then each
        // uniform as name@location:size:kind. A single float called `blend` at location 0 reads
        // `blend@0:1:5126`, where 5126 is the number of `GL_FLOAT`.
        std::string line = std::string(row.name);
        const fs::Program &program = other->programs[core::usize(type)];
        if (const auto *c = std::get_if<fs::Program_Compute>(&program)) {
            core::format_to(line, " %d×%d×%d", c->local_size[0], c->local_size[1], c->local_size[2]);
        }
        const fs::Uniform_Map &uniforms = std::holds_alternative<fs::Program_Compute>(program)
                                              ? std::get<fs::Program_Compute>(program).uniforms
                                              : std::get<fs::Program_Raster>(program).uniforms;
        std::vector<std::string> names;
        for (const auto &[name, info] : uniforms)
            names.push_back(core::format("%s@%d:%d:%d", name, info.location, info.size, info.kind));
        // Sorting keeps the iteration order of the map out of the comparison.
        std::sort(names.begin(), names.end());
        for (const std::string &n : names) line += " " + n;
        out.programs.push_back(line);
    }
    fs::fini_programs(other.get());
    return out;
}

// Sorted, so that an index stands for the same entry throughout the damage steps, whatever order
// the listing gives.
std::vector<std::string> cache_entries(kio::Context *files, std::string_view directory) {
    std::vector<kio::Ent> entries;
    EXPECT_TRUE(kio::list(files, directory, &entries));
    std::vector<std::string> names;
    for (const kio::Ent &e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

// A cold build fills the cache, a warm one loads every program from it with the same uniforms
// and work-group sizes, and a damaged entry (altered, cut short, or a binary the driver refuses)
// is compiled again and written back whole. A driver without binary formats (Mesa with its own
// disk cache off) compiles everything and leaves the cache alone.
TEST_F(ProgramCacheTest, ProgramsComeFromTheCacheAndDamagedEntriesAreRebuilt) {
    start_files();
    GLint formats = 0;
    gl::api.GetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    for (const core::usize threads : build_modes) {
        SCOPED_TRACE(threads == 1 ? "one thread" : "worker threads");
        // Each thread mode gets its own directory. With a shared one, the second mode would find
        // the first mode's entries and its first build would not be cold.
        const std::string directory = core::format("mem://program-cache-%d/", threads);
        const Cached_Build cold = build_with_cache(&kio_ctx, directory, threads);
        if (formats == 0) {
            EXPECT_EQ(cold.report.from_cache, 0u);
            kio::Ent_Kind kind{};
            EXPECT_FALSE(kio::query(&kio_ctx, directory, &kind)) << "no cache folder is made";
            continue;
        }
        const core::usize built = cold.report.built;
        EXPECT_EQ(cold.report.from_cache, 0u);
        // An entry that does not exist yet counts as neither loaded nor rejected.
        EXPECT_EQ(cold.report.cache_rejected, 0u);
        const std::vector<std::string> names = cache_entries(&kio_ctx, directory);
        ASSERT_EQ(names.size(), built) << "one entry per program";

        const Cached_Build warm = build_with_cache(&kio_ctx, directory, threads);
        EXPECT_EQ(warm.report.built, built);
        EXPECT_EQ(warm.report.from_cache, built);
        EXPECT_EQ(warm.programs, cold.programs);

        // Damage three entries.
        const fs::Program_Cache cache = fs::open_program_cache(&kio_ctx, directory);
        // `directory` ends with a slash, so joining the strings gives the full path.
        const auto path = [&](core::usize i) { return directory + names[i]; };
        std::vector<core::u8> bytes;
        ASSERT_TRUE(kio::read_entire_file(&kio_ctx, path(0), &bytes));
        // Flips one bit near the end and keeps the length, so the change can be noticed from the
        // content but not from the size.
        bytes[bytes.size() - 5] ^= 0x10;
        ASSERT_TRUE(kio::write_entire_file(&kio_ctx, path(0), bytes));
        ASSERT_TRUE(kio::read_entire_file(&kio_ctx, path(1), &bytes));
        // Keeps the first half of the entry, as if writing it had been cut off.
        bytes.resize(bytes.size() / 2);
        ASSERT_TRUE(kio::write_entire_file(&kio_ctx, path(1), bytes));
        ASSERT_TRUE(kio::read_entire_file(&kio_ctx, path(2), &bytes));
        // The first 16 characters of an entry's name are its 64-bit key in hexadecimal.
        const core::u64 key = std::stoull(names[2].substr(0, 16), nullptr, 16);
        core::u32 format = 0;
        std::span<const core::u8> binary;
        ASSERT_EQ(fs::decode_program_cache_entry(bytes, key, cache.driver, &format, &binary),
                  fs::Program_Cache_Entry_Error::None);
        // The garbage is as long as the real binary and is wrapped with the right key, driver and
        // format. The entry itself is then well formed, and the refusal has to come from the
        // driver when it is given the binary.
        const std::vector<core::u8> garbage(binary.size(), 0xA5);
        ASSERT_TRUE(kio::write_entire_file(&kio_ctx, path(2),
                                           fs::encode_program_cache_entry(key, cache.driver, format, garbage)));

        const Cached_Build repaired = build_with_cache(&kio_ctx, directory, threads);
        EXPECT_EQ(repaired.report.built, built);
        EXPECT_EQ(repaired.report.cache_rejected, 3u);
        // The three damaged entries are compiled and the others still load. With 90 programs that
        // would be 87 from the cache, while `built` counts both sorts and stays at 90.
        EXPECT_EQ(repaired.report.from_cache, built - 3);
        EXPECT_EQ(repaired.programs, cold.programs);
        for (core::usize i = 0; i < 3; ++i) {
            bool warned = false;
            // Each damaged entry must be named by its path in a warning, so one general message
            // would not be enough.
            for (const core::Log_Message &m : repaired.log)
                warned = warned || (m.level == core::Log_Level::Warning && m.text.find(path(i)) != std::string::npos);
            EXPECT_TRUE(warned) << path(i);
        }
        take_gl_messages();  // the driver may complain about the refused binary

        // A further build tells repair in memory from repair on file: only if the three entries
        // were written back can the full count come from the cache.
        const Cached_Build again = build_with_cache(&kio_ctx, directory, threads);
        EXPECT_EQ(again.report.from_cache, built) << "the rebuilt entries were written back";
        EXPECT_EQ(again.report.cache_rejected, 0u);
    }
    stop_files();
}

}  // namespace
}  // namespace sim_test
