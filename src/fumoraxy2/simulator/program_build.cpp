/*
 * Turns the rows of the program table into linked GL programs and then binds and dispatches them.
 * Shader files are preprocessed to text, that text is looked up in the program cache or compiled
 * and linked, and the result lands in `ctx->programs` as a handle, a uniform map and, for compute,
 * a work-group size. The full build first tries worker threads with GL contexts of their own and
 * otherwise submits and polls on the calling thread. Rows not needed at start-up are marked in
 * `ctx->program_deferred` and built when their handle is first asked for, so lookups and
 * dispatches go through `build_deferred_program` before they read a row. Variants are extra builds
 * of a compute row with added define lines, swapped into the row while a scope is open.
 * `fini_programs` undoes all of it and also serves as the clean-up of a failed or stopped build.
 */
#include "fumoraxy2/simulator/program_build.h"

#include "core/leave_point.h"
#include "core/log.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_cache.h"
#include "fumoraxy2/simulator/program_table.h"
#include "gl/gl.h"
#include "kts/kts.h"

#include <algorithm>
#include <barrier>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace fumoraxy_simulator {

namespace {

GLenum gl_shader_type(Shader_Stage stage) {
    switch (stage) {
    case Shader_Stage::Compute: return GL_COMPUTE_SHADER;
    case Shader_Stage::Vertex: return GL_VERTEX_SHADER;
    case Shader_Stage::Fragment: return GL_FRAGMENT_SHADER;
    }
    // Reached only by a value outside the three enumerators.
    return GL_COMPUTE_SHADER;
}

// The span covers the first `consts_cnt` entries of the row's array and points into the row
// itself, so it is good only while the row stays in place. A row that is neither compute nor
// raster gives an empty span.
std::span<const i64> program_consts(const Program &program) {
    if (const auto *c = std::get_if<Program_Compute>(&program))
        return std::span<const i64>(c->consts.data(), usize(c->consts_cnt));
    if (const auto *r = std::get_if<Program_Raster>(&program))
        return std::span<const i64>(r->consts.data(), usize(r->consts_cnt));
    return {};
}

// Null for a row that is neither compute nor raster; `fini_programs` relies on that to pass over
// such rows. `keep_job` and the polling build dereference it unchecked, because they only see rows
// that held one of the two kinds when they were built.
Handle *program_handle_slot(Program *program) {
    if (auto *c = std::get_if<Program_Compute>(program)) return &c->handle;
    if (auto *r = std::get_if<Program_Raster>(program)) return &r->handle;
    return nullptr;
}

// Covers the same two kinds as `program_handle_slot`, so a row with a handle slot has a uniform
// map as well.
Uniform_Map *program_uniforms(Program *program) {
    if (auto *c = std::get_if<Program_Compute>(program)) return &c->uniforms;
    if (auto *r = std::get_if<Program_Raster>(program)) return &r->uniforms;
    return nullptr;
}

// Whether the driver has finished compiling or linking the object.
bool is_complete(GLuint object, bool is_program) {
    // Starts as true: if GL rejects the query it leaves the variable unwritten, and the object
    // then counts as complete instead of being polled forever.
    GLint done = GL_TRUE;
    if (is_program) {
        gl::api.GetProgramiv(object, GL_COMPLETION_STATUS_ARB, &done);
    } else {
        gl::api.GetShaderiv(object, GL_COMPLETION_STATUS_ARB, &done);
    }
    return done == GL_TRUE;
}

// Only uniforms the linker kept as active are listed, so one the shader declares but never uses
// has no entry. GL reports an array under the name of its first element, such as "weights[0]",
// with the element count in `size`; members of uniform blocks are listed with location -1.
Uniform_Map collect_uniforms(GLuint program) {
    GLint count = 0;
    gl::api.GetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    Uniform_Map uniforms;
    // A negative count must not reach the cast, where it would become an enormous reservation.
    uniforms.reserve(usize(count > 0 ? count : 0));
    for (GLint i = 0; i < count; ++i) {
        char name[256] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl::api.GetActiveUniform(program, GLuint(i), sizeof name, &length, &size, &type, name);
        Uniform_Info info;
        info.location = gl::api.GetUniformLocation(program, name);
        info.size = size;
        info.kind = type;
        info.name.assign(name, usize(length > 0 ? length : 0));
        // The key is a copy of its own, since the name inside `info` moves into the map's value.
        std::string key = info.name;
        uniforms[std::move(key)] = std::move(info);
    }
    return uniforms;
}

// Asked of GL once, at the first call, and remembered for the run, so that first call needs a
// current context. A null vendor string counts as not NVIDIA.
bool vendor_is_nvidia() {
    static const bool nvidia = [] {
        const GLubyte *vendor = gl::api.GetString(GL_VENDOR);
        const std::string_view text = vendor ? reinterpret_cast<const char *>(vendor) : "";
        return text.find("NVIDIA") != std::string_view::npos || text.find("nvidia") != std::string_view::npos;
    }();
    return nvidia;
}

// One program on its way through the polling build. `linking` also records that the shaders are
// attached: clean-up detaches them only when it is set. An entry loaded from the cache starts with
// `linking` set and both shader handles 0, so it skips the compile step altogether.
struct Pending_Program {
    Program_Type type = Program_Type::Invalid;
    bool linking = false;
    Compiled_Shader a;
    Compiled_Shader b;  // the fragment shader of a raster program; handle 0 otherwise
    GLuint program = 0;
    u64 cache_key = 0;
    bool from_cache = false;  // linked from the program cache: no shaders
};

// Copes with an entry at any stage, since handles of 0 are skipped. Shaders are detached before
// they are deleted, as GL only flags an attached shader for deletion. Programs that finished
// linking have already left the list and belong to the table, so they are not touched here.
void release_pending(std::vector<Pending_Program> *pending) {
    for (Pending_Program &entry : *pending) {
        for (Compiled_Shader *shader : {&entry.a, &entry.b}) {
            if (shader->handle == 0) continue;
            if (entry.linking) gl::api.DetachShader(entry.program, shader->handle);
            gl::api.DeleteShader(shader->handle);
            *shader = Compiled_Shader{};
        }
        if (entry.program != 0) gl::api.DeleteProgram(entry.program);
        entry.program = 0;
    }
    pending->clear();
}

// Releases everything of a failed build: the pending entries and the programs already linked.
bool abandon(Context *ctx, std::vector<Pending_Program> *pending, Program_Type failed,
             Program_Build_Report *report) {
    release_pending(pending);
    // Deletes the programs this build had already put into the table, so a failed build leaves no
    // partly filled one.
    fini_programs(ctx);
    if (report) report->failed = failed;
    return false;
}

// A null callback means the build cannot be stopped.
bool stop_asked(bool (*stop_requested)()) { return stop_requested && stop_requested(); }

// The rows a build makes programs of now: with `start_up_only`, those built at their first use
// are not among them.
usize buildable_program_count(bool start_up_only) {
    usize n = 0;
    for (const Program_Row &row : program_rows()) {
        if (row.kind == Program_Kind::None || !row.built) continue;
        // The whole or-expression is the condition of the choice: a row counts 1 when every row is
        // wanted or when start-up needs it, else 0.
        n += !start_up_only || program_needed_at_start_up(row.type) ? 1 : 0;
    }
    return n;
}

// Says that a build was stopped with `built` of `total` programs linked, and keeps none of them.
void drop_stopped_build(Context *ctx, Program_Build_Report *report, usize total) {
    // Logged before `built` is reset, or the message would report 0 programs.
    core::log_info("The program build was stopped with %d of %d programs built", report->built, total);
    fini_programs(ctx);
    report->built = 0;
    report->stopped = true;
}

void log_failing_program(Program_Type type) {
    core::log_error("Building program %v failed", type);
}

// Leaves a built row for its first use when the build takes only what start-up needs.
bool defer_row(Context *ctx, const Program_Row &row, bool start_up_only) {
    // False tells the caller to build the row now. True means the row is marked, and the mark is
    // what later makes `build_deferred_program` act.
    if (!start_up_only || program_needed_at_start_up(row.type)) return false;
    ctx->program_deferred[usize(row.type)] = true;
    return true;
}


// One program for a worker to build: what it is built from, and what became of it.
struct Program_Job {
    Program_Type type = Program_Type::Invalid;
    Program_Kind kind = Program_Kind::None;
    // This and `second` are file names, not shader text. Like `consts` they are copies, so a
    // worker never reads the program table, which the main thread writes to while other jobs are
    // still being built.
    std::string first;   // the compute or vertex source
    std::string second;  // the fragment source of a raster program
    std::vector<i64> consts;
    // Filled by the worker.
    bool preprocessed = false;
    bool attached = false;  // the shaders are attached to `program`
    bool linked = false;
    Program_Cache_Load cache = Program_Cache_Load::Missing;
    // The shader's text and path are kept after the build: the text length sets the order of the
    // jobs, an error report prints the text, and `keep_job` takes the work-group size from here.
    Compiled_Shader a;
    Compiled_Shader b;
    // Owned by the job until `keep_job` moves it into the table and sets this to 0; `release_job`
    // deletes whatever is still here.
    GLuint program = 0;
};

// Preprocesses the shaders of a program into `a` and `b` (no GL shader yet).
bool preprocess_program(Program_Kind kind, std::string_view first, std::string_view second,
                        std::span<const i64> consts, const Shader_Sources &sources, Compiled_Shader *a,
                        Compiled_Shader *b) {
    // A compute program leaves `b` as it was, with an empty path and handle 0, and later steps
    // tell from those that there is no second shader.
    if (kind == Program_Kind::Compute) return preprocess_shader(first, consts, sources, a);
    return preprocess_shader(first, consts, sources, a) && preprocess_shader(second, consts, sources, b);
}

// The key is made from the preprocessed text, so a change in an included file or a constant
// changes it too. The empty path of `b`, not its text, marks a compute program: that passes one
// text, a raster program two.
u64 cache_key_of(const Program_Cache &cache, Program_Type type, const Compiled_Shader &a, const Compiled_Shader &b) {
    const std::string_view texts[] = {a.text, b.text};
    return program_cache_key(cache, type, std::span(texts, b.path.empty() ? 1 : 2));
}

// Makes no GL call, so a worker can run it before its context is current, and it writes to nothing
// but its own job.
void preprocess_job(Program_Job *job, const Shader_Sources &sources) {
    job->preprocessed = preprocess_program(job->kind, job->first, job->second, job->consts, sources, &job->a, &job->b);
}

// Compiles and links one preprocessed program on the calling thread's context, waiting for the
// driver, or loads it from the cache. The shaders are kept when a step fails so that the main
// thread can report them.
void build_job(Program_Job *job, const Program_Cache &cache) {
    // Created before the check below, so a job whose preprocessing failed also holds a program,
    // which `release_job` then deletes. That job returns with `linked` false and both shader
    // handles 0.
    job->program = gl::api.CreateProgram();
    if (!job->preprocessed) return;
    const u64 key = cache.fs ? cache_key_of(cache, job->type, job->a, job->b) : 0;
    job->cache = load_cached_program(cache, key, job->program);
    if (job->cache == Program_Cache_Load::Loaded) {
        job->linked = true;
        return;
    }
    if (job->cache == Program_Cache_Load::Rejected) {
        // A refused binary may leave the program in any state: start again from a fresh one.
        gl::api.DeleteProgram(job->program);
        // The new program replaces the refused one in the job, and `cache` stays at Rejected so
        // that the main thread can count the rebuilt entry.
        job->program = gl::api.CreateProgram();
    }
    submit_shader(job->kind == Program_Kind::Compute ? Shader_Stage::Compute : Shader_Stage::Vertex, &job->a);
    if (job->kind != Program_Kind::Compute) submit_shader(Shader_Stage::Fragment, &job->b);
    // Reading the compile status waits for the driver. Both shaders were submitted before the
    // first wait, so a driver that compiles in the background can work on the two at once.
    for (const Compiled_Shader *shader : {&job->a, &job->b}) {
        if (shader->handle == 0) continue;
        GLint status = GL_FALSE;
        gl::api.GetShaderiv(shader->handle, GL_COMPILE_STATUS, &status);
        if (status != GL_TRUE) return;
    }
    gl::api.AttachShader(job->program, job->a.handle);
    if (job->b.handle) gl::api.AttachShader(job->program, job->b.handle);
    job->attached = true;
    // The hint takes effect at the next link, so it has to be set before `LinkProgram` for the
    // binary to be retrievable afterwards.
    if (cache.fs) gl::api.ProgramParameteri(job->program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    gl::api.LinkProgram(job->program);
    GLint linked = GL_FALSE;
    gl::api.GetProgramiv(job->program, GL_LINK_STATUS, &linked);
    // The shaders stay attached here, and `attached` is already set, so `release_job` will detach
    // them.
    if (linked != GL_TRUE) return;
    // A linked program no longer needs its shader objects. Setting the handles to 0 keeps
    // `release_job` from deleting them a second time.
    for (Compiled_Shader *shader : {&job->a, &job->b}) {
        if (shader->handle == 0) continue;
        gl::api.DetachShader(job->program, shader->handle);
        gl::api.DeleteShader(shader->handle);
        shader->handle = 0;
    }
    // Set before the program is stored: a store that fails costs a rebuild in some later run, not
    // this program.
    job->linked = true;
    (void)store_cached_program(cache, key, job->program);
}

// Releases what a job that will not be kept made.
void release_job(Program_Job *job) {
    for (Compiled_Shader *shader : {&job->a, &job->b}) {
        if (shader->handle == 0) continue;
        if (job->attached) gl::api.DetachShader(job->program, shader->handle);
        gl::api.DeleteShader(shader->handle);
        shader->handle = 0;
    }
    if (job->program != 0) gl::api.DeleteProgram(job->program);
    job->program = 0;
}

// Reports why a job failed, as the single-thread build does.
void report_failed_job(const Program_Job &job) {
    log_failing_program(job.type);
    if (!job.preprocessed) return;
    for (const Compiled_Shader *shader : {&job.a, &job.b}) {
        if (shader->handle == 0) continue;
        GLint status = GL_FALSE;
        gl::api.GetShaderiv(shader->handle, GL_COMPILE_STATUS, &status);
        if (status != GL_TRUE) {
            shader_error(*shader);
            return;
        }
    }
    (void)program_validate(job.program);
}

// The build on worker threads. False when fewer than two worker contexts could be made (the
// caller then builds on its own thread); otherwise `*ok` says whether every program linked.
// The job of building one row of the table.
Program_Job job_of(const Program &program, const Program_Row &row) {
    Program_Job job;
    job.type = row.type;
    job.kind = row.kind;
    const std::span<const i64> consts = program_consts(program);
    job.consts.assign(consts.begin(), consts.end());
    if (const auto *c = std::get_if<Program_Compute>(&program)) {
        job.first = c->filename_compute;
    } else if (const auto *raster = std::get_if<Program_Raster>(&program)) {
        job.first = raster->filename_vertex;
        job.second = raster->filename_fragment;
    }
    return job;
}

// Puts a linked job's program into its row, with its uniforms and work-group size.
void keep_job(Context *ctx, Program_Job *job) {
    Program &program = ctx->programs[usize(job->type)];
    *program_handle_slot(&program) = job->program;
    *program_uniforms(&program) = collect_uniforms(job->program);
    if (auto *c = std::get_if<Program_Compute>(&program)) c->local_size = job->a.local_size;
    job->program = 0;
}

// Gathers the jobs, lets the workers preprocess and then build them, and keeps the results on the
// calling thread. The workers share nothing with it but the job list, the atomics and the
// mutex-guarded `finished_jobs`. A return of true settles the build, even when `*ok` is false;
// after false the caller starts over on its own thread.
bool compile_programs_on_workers(Context *ctx, const Shader_Sources &sources, usize threads, bool start_up_only,
                                 const Program_Cache &cache, bool (*stop_requested)(), Program_Build_Report *r,
                                 bool *ok) {
    std::vector<Program_Job> jobs;
    for (const Program_Row &row : program_rows()) {
        if (row.kind == Program_Kind::None) continue;
        if (!row.built) {
            ++r->missing;
            continue;
        }
        if (defer_row(ctx, row, start_up_only)) {
            ++r->deferred;
            continue;
        }
        jobs.push_back(job_of(ctx->programs[usize(row.type)], row));
    }
    // No more workers than jobs: 16 threads and 5 jobs give 5 workers. With a single job or a
    // single thread this path is not worth a second context, and the caller builds.
    const usize wanted = std::min(threads, jobs.size());
    if (wanted < 2) {
        // Back to 0 because the caller's own loop walks the table again and would otherwise count
        // these rows twice.
        r->missing = 0;
        r->deferred = 0;
        return false;
    }
    const std::vector<Worker_Gl_Context> contexts = create_worker_gl_contexts(wanted);
    if (contexts.size() < 2) {
        destroy_worker_gl_contexts(contexts);
        r->missing = 0;
        r->deferred = 0;
        return false;
    }
    r->parallel = true;
    r->threads = contexts.size();
    const i64 t0 = core::now_ns();

    // Workers first preprocess every job between them. A program's compile and link time grows
    // with its preprocessed text, so they then take the jobs longest text first: the few large
    // programs start at once instead of ending the build on a few busy threads. Each finished
    // job goes to the main thread.
    std::atomic<usize> unstarted{0};  // workers the system gave no thread for
    // Holds indices into `jobs`, so the sort moves numbers and the jobs stay where they are.
    // `finished_jobs` carries the same indices.
    std::vector<usize> order(jobs.size());
    for (usize i = 0; i < order.size(); ++i) order[i] = i;
    // Runs as the barrier's completion step: once, after the last worker has arrived and before
    // any is let go. That is why it may read every job's text and reorder `order` without a lock.
    // `std::barrier` requires the step to be noexcept.
    const auto sort_longest_first = [&]() noexcept {
        std::stable_sort(order.begin(), order.end(), [&](usize x, usize y) {
            return jobs[x].a.text.size() + jobs[x].b.text.size() > jobs[y].a.text.size() + jobs[y].b.text.size();
        });
        core::log_info("Building %d programs on %d threads", jobs.size(), contexts.size() - unstarted.load());
    };
    // Counts one participant per context, not per started thread, so each thread that fails to
    // start has to be dropped from it below or the others would wait forever.
    std::barrier preprocessed(std::ptrdiff_t(contexts.size()), sort_longest_first);
    std::mutex mutex;
    std::condition_variable finished_cv;
    std::vector<usize> finished_jobs;
    std::atomic<usize> next_preprocess{0};
    std::atomic<usize> next{0};
    std::atomic<bool> stop{false};
    std::atomic<usize> workers_running{contexts.size()};
    std::atomic<usize> idle_workers{0};  // whose context could not be made current
    std::vector<kts::Thread *> workers;
    workers.reserve(contexts.size());
    for (const Worker_Gl_Context &context : contexts) {
        // The lambda refers to this function's locals, so the function must not return while a
        // worker is running. The context alone is captured by value, as the loop variable changes.
        kts::Thread *worker = kts::thread_create([&, context] {
            // `fetch_add` hands every index to exactly one worker. With 2 workers and 3 jobs the
            // counter gives out 0, 1 and 2, and the values 3 and 4 end the two loops. A stop also
            // ends the loop, but the worker still goes on to the barrier, where the others wait
            // for it.
            for (usize i = next_preprocess.fetch_add(1); i < jobs.size() && !stop.load(); i = next_preprocess.fetch_add(1))
                preprocess_job(&jobs[i], sources);
            preprocessed.arrive_and_wait();
            // Needed only from here on, since preprocessing uses no GL. A worker that fails this
            // takes no job and just counts itself as idle.
            const bool current = make_worker_gl_context_current(context);
            if (!current) idle_workers.fetch_add(1);
            while (current && !stop.load()) {
                const usize n = next.fetch_add(1);
                if (n >= jobs.size()) break;
                // Position `n` in the sorted order, turned into the job's own index.
                const usize i = order[n];
                build_job(&jobs[i], cache);
                // The other contexts see the program once the commands that made it are done.
                gl::api.Finish();
                std::lock_guard lock(mutex);
                finished_jobs.push_back(i);
                finished_cv.notify_one();
            }
            if (current) release_worker_gl_context(context);
            // Comes last, after the worker's final entry in `finished_jobs`. A main thread that
            // reads 0 here therefore knows that no further result will come from a worker.
            workers_running.fetch_sub(1);
        });
        if (!worker) break;
        workers.push_back(worker);
    }
    // The system gives no more threads: the build goes on with the workers it has, each missing
    // one leaves the preprocessing barrier as if it had passed it, and their contexts go at once,
    // giving back what they hold to a process short of memory.
    const std::span<const Worker_Gl_Context> used = std::span(contexts).first(workers.size());
    if (const usize missing = contexts.size() - workers.size(); missing > 0) {
        // Stored before the drops below, because the last drop may complete the barrier and run
        // the sort step, which reads this number for its log line.
        unstarted.store(missing);
        workers_running.fetch_sub(missing);
        for (usize i = 0; i < missing; ++i) preprocessed.arrive_and_drop();
        destroy_worker_gl_contexts(std::span(contexts).subspan(workers.size()));
        // The starts end at the first one refused: the rest were never tried.
        const usize tried = workers.size() + 1;
        core::log_warning("%d of %d shader compile workers tried could start (the system gives no more threads; %d more "
                          "not tried); %s",
                          workers.size(), tried, contexts.size() - tried,
                          workers.empty() ? "the programs are built on the main thread"
                                          : "the started ones build the programs");
    }
    // No worker ran, so the jobs hold no GL objects and the contexts were destroyed above. The
    // report goes back to what the caller's own build expects to start from.
    if (workers.empty()) {
        r->parallel = false;
        r->threads = 1;
        r->missing = 0;
        r->deferred = 0;
        return false;
    }
    r->threads = workers.size();

    // Keep each linked program as it comes, stopping at the first failure or when asked to
    // stop; the workers then finish the programs they compile and take no more.
    usize taken = 0;
    // Points at the first job that failed; its presence also ends the loop.
    const Program_Job *failed = nullptr;
    bool stopped = false;
    std::vector<usize> batch;
    while (taken < jobs.size() && !failed) {
        if (stop_asked(stop_requested)) {
            stopped = true;
            break;
        }
        {
            std::unique_lock lock(mutex);
            // Waits at most 10 ms at a time, so that a stop request is noticed and window events
            // are handled even while the workers spend seconds on one program.
            finished_cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return !finished_jobs.empty(); });
            // `batch` is empty at this point, so the swap takes the whole list and leaves an empty
            // one. The lock is held for the swap alone; keeping the programs happens outside it
            // and does not hold up the workers.
            batch.swap(finished_jobs);
        }
        for (const usize i : batch) {
            ++taken;
            Program_Job &job = jobs[i];
            if (!job.linked) {
                if (!failed) failed = &job;
                continue;
            }
            // Programs that linked but come after a failure in the same batch are not kept; they
            // stay in their jobs, and the release after the loop frees them.
            if (failed) continue;
            keep_job(ctx, &job);
            ++r->built;
            if (job.cache == Program_Cache_Load::Loaded) ++r->from_cache;
            if (job.cache == Program_Cache_Load::Rejected) ++r->cache_rejected;
            // Divides by one more than the number of jobs, so the last program does not yet report
            // completion: with 99 jobs the final value is 99 / 100.
            publish_start_up_progress(ctx, f64(r->built) / f64(jobs.size() + 1));
        }
        batch.clear();
        // A worker whose context could not be made current takes no job; once every worker has
        // stopped, the jobs none took are built here, on this thread's context, or the wait
        // would never end.
        if (!failed && workers_running.load() == 0) {
            // Draws from the same counter as the workers, so a job one of them took is not built
            // twice; if they took them all, the loop ends at once. The results go into
            // `finished_jobs`, and the next turn of the outer loop keeps or rejects them like any
            // other.
            for (usize n = next.fetch_add(1); n < jobs.size() && !stop_asked(stop_requested); n = next.fetch_add(1)) {
                build_job(&jobs[order[n]], cache);
                std::lock_guard lock(mutex);
                finished_jobs.push_back(order[n]);
            }
        }
        if (taken < jobs.size() && batch.empty()) pump_window_events();
    }
    // Not needed after a full run, where the workers leave because `next` has passed the end of
    // the list.
    if (failed || stopped) stop.store(true);
    {
        // The workers finish the programs they compile, for seconds on a cold driver cache: a
        // leave point (core/leave_point.h), where a stop's deadline may end the run.
        const core::Leave_Point builds(core::Leave_Kind::Program_Build);
        for (kts::Thread *worker : workers) kts::thread_destroy(worker);
    }
    // Must follow the destruction of the threads, since a context stays current on its worker
    // until that worker releases it.
    destroy_worker_gl_contexts(used);
    // Said once for the build, not once per worker.
    if (const usize idle = idle_workers.load(); idle == used.size() && idle > 0)
        core::log_warning("No shader compile worker could make its OpenGL context current; the programs were built "
                          "on the main thread");
    else if (idle > 0)
        core::log_warning("%d of %d shader compile workers could not make their OpenGL context current; the others "
                          "built the programs", idle, used.size());

    if (stopped) {
        // No worker is left to touch the jobs now. This frees what was built but not kept, and
        // `drop_stopped_build` frees what already reached the table.
        for (Program_Job &job : jobs) release_job(&job);
        drop_stopped_build(ctx, r, jobs.size());
        *ok = false;
        return true;
    }

    if (failed) {
        // The report reads the failed job's shaders and logs from GL, so it comes before the jobs
        // are released.
        report_failed_job(*failed);
        r->failed = failed->type;
        for (Program_Job &job : jobs) release_job(&job);
        fini_programs(ctx);
        r->built = 0;
        *ok = false;
        return true;
    }
    r->milliseconds = f64(core::now_ns() - t0) / 1e6;
    *ok = true;
    return true;
}

}  // namespace

bool preprocess_shader(std::string_view path, std::span<const i64> consts, const Shader_Sources &sources,
                       Compiled_Shader *out) {
    *out = Compiled_Shader{};
    std::array<u32, 3> local_size = {1, 1, 1};
    Include_Set includes;
    std::string text;
    // Results are collected in locals and copied out only on success. After a failure `*out` stays
    // as reset above, with an empty path and handle 0.
    if (!shader_preprocess(sources, path, consts, &includes, &local_size, &text)) return false;
    out->local_size = local_size;
    out->path = std::string(path);
    out->text = std::move(text);
    return true;
}

// Reads no compile status, because asking would make the caller wait for the driver. Callers
// submit as much as they can first and check later, with `shader_validate` or a query of their
// own. The text is passed with its length, so GL does not look for a terminator.
void submit_shader(Shader_Stage stage, Compiled_Shader *shader) {
    const GLuint handle = gl::api.CreateShader(gl_shader_type(stage));
    const GLchar *source = shader->text.data();
    const GLint length = GLint(shader->text.size());
    gl::api.ShaderSource(handle, 1, &source, &length);
    gl::api.CompileShader(handle);
    shader->handle = handle;
}

// True means preprocessed and handed to the driver, not compiled; `shader_validate` tells whether
// the compile worked.
bool shader_compile_file(Shader_Stage stage, std::string_view path, std::span<const i64> consts,
                         const Shader_Sources &sources, Compiled_Shader *out) {
    if (!preprocess_shader(path, consts, sources, out)) return false;
    submit_shader(stage, out);
    return true;
}

bool shader_validate(const Compiled_Shader &shader) {
    GLint status = GL_FALSE;
    gl::api.GetShaderiv(shader.handle, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return true;
    shader_error(shader);
    return false;
}

// Reads the number between the first pair of parentheses, where NVIDIA's logs put the line: "0(57)
// : error" gives 57. The result is 0 for another vendor or a log without parentheses, and callers
// take 0 as an unknown line.
i64 shader_error_line(std::string_view info_log, bool nvidia) {
    if (!nvidia) return 0;
    const usize open = info_log.find('(');
    if (open == std::string_view::npos) return 0;
    const usize close = info_log.find(')', open);
    if (close == std::string_view::npos) return 0;
    const std::string_view inside = info_log.substr(open + 1, close - open - 1);
    i64 line = 0;
    // When the text does not start with a number, `from_chars` leaves `line` at 0, so the return
    // code need not be checked.
    std::from_chars(inside.data(), inside.data() + inside.size(), line);
    return line;
}

// Returns the source with line numbers, cut to the lines around `error_line` or complete when that
// is 0. The lines are views into `text`, so nothing is copied until the output is formatted.
std::string numbered_source_window(std::string_view text, i64 error_line) {
    std::vector<std::string_view> lines;
    while (true) {
        const usize end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    // A text ending in a newline splits into one empty piece too many: "a\nb\n" gives "a", "b" and
    // "", and the last is not a line of the file.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();

    i64 first = 1;
    i64 last = i64(lines.size());
    if (error_line > 0) {
        first = std::max<i64>(1, error_line - 4);
        last = std::min<i64>(last, error_line + 5);
    }
    std::string out;
    for (i64 n = first; n <= last; ++n) {
        const std::string_view line = lines[usize(n - 1)];
        // The error line has its number in red and its text in bold, by ANSI terminal codes that
        // are reset before the next line.
        if (n == error_line) {
            core::format_to(out, "\x1b[31m% 4d \x1b[0m | \x1b[1m%s\n\x1b[0m", n, line);
        } else {
            core::format_to(out, "% 4d  | %s\n", n, line);
        }
    }
    return out;
}

// The driver's log goes through the logger, the numbered source straight to standard output. The
// shader object must still exist, and its text must be the one that was submitted, or the line
// numbers would not match.
void shader_error(const Compiled_Shader &shader) {
    GLint length = 0;
    gl::api.GetShaderiv(shader.handle, GL_INFO_LOG_LENGTH, &length);
    std::string log;
    if (length > 0) {
        // GL's length includes the terminating zero while `written` does not, so the second resize
        // removes it from the string.
        log.resize(usize(length));
        GLsizei written = 0;
        gl::api.GetShaderInfoLog(shader.handle, length, &written, log.data());
        log.resize(usize(written > 0 ? written : 0));
    }
    core::log_error("Shader \"%s\" failed to compile:\n%s", shader.path, log);
    const std::string window = numbered_source_window(shader.text, shader_error_line(log, vendor_is_nvidia()));
    std::fwrite(window.data(), 1, window.size(), stdout);
    // A failed build can go straight on to `core::panic`, so the source is pushed out now instead
    // of waiting in the buffer.
    std::fflush(stdout);
}

// Checks the link status and logs the linker's message on failure; it is not `glValidateProgram`,
// which judges a program against the current GL state. Reading the status waits for a link still
// in progress.
bool program_validate(u32 program) {
    GLint status = GL_FALSE;
    gl::api.GetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE) return true;
    GLint length = 0;
    gl::api.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        std::string log(usize(length), '\0');
        GLsizei written = 0;
        gl::api.GetProgramInfoLog(program, length, &written, log.data());
        log.resize(usize(written > 0 ? written : 0));
        core::log_error("\n%s", log);
    }
    return false;
}

// Overwrites each row whole, handle included, and deletes nothing in GL. It therefore has to run
// while the rows hold no programs: before the first build or after `fini_programs`.
void init_program_table(Context *ctx) {
    for (const Program_Row &row : program_rows()) ctx->programs[usize(row.type)] = make_program(row);
}

// False means that the table was left without programs, and the report says why: `stopped` when
// the build was asked to stop, otherwise `failed` names the program. On true, rows may still be
// deferred or not written yet.
bool compile_programs(Context *ctx, const Shader_Sources &sources, Program_Build_Report *report,
                      Program_Build_Options options) {
    Program_Build_Report local;
    Program_Build_Report &r = report ? *report : local;
    r = Program_Build_Report{};

    // Worker threads with contexts of their own, where the machine has the cores.
    const usize threads = options.threads != 0 ? options.threads : usize(core::processor_count());
    const Program_Cache cache = open_program_cache(options.cache_fs, options.cache_directory);
    // Kept for `build_deferred_program`, which runs long after this call and has to use the same
    // sources and cache. The directory is stored as a string of the context's own.
    ctx->program_sources = sources;
    ctx->program_cache_fs = options.cache_fs;
    ctx->program_cache_directory = std::string(options.cache_directory);
    const auto log_done = [&] {
        core::log_info("Total processing time: \t%v ms", r.milliseconds);
        if (r.from_cache != 0 || r.cache_rejected != 0)
            core::log_info("%d programs from the program cache, %d cache entries rebuilt", r.from_cache,
                           r.cache_rejected);
        if (r.missing != 0) core::log_info("%d of %d programs are not written yet", r.missing, r.missing + r.built);
        if (r.deferred != 0) core::log_info("%d programs are built at their first use", r.deferred);
    };
    if (stop_asked(options.stop_requested)) {
        drop_stopped_build(ctx, &r, buildable_program_count(options.start_up_only));
        return false;
    }
    bool ok = false;
    if (compile_programs_on_workers(ctx, sources, threads, options.start_up_only, cache, options.stop_requested, &r,
                                    &ok)) {
        if (!ok) return false;
        log_done();
        return true;
    }

    // 1. Parallel compilation, when the driver offers it.
    GLint extension_count = 0;
    gl::api.GetIntegerv(GL_NUM_EXTENSIONS, &extension_count);
    for (GLint i = 0; i < extension_count; ++i) {
        const GLubyte *name = gl::api.GetStringi(GL_EXTENSIONS, GLuint(i));
        if (name && std::string_view(reinterpret_cast<const char *>(name)) == "GL_ARB_parallel_shader_compile") {
            if (gl::api.MaxShaderCompilerThreadsARB) {
                // By the extension's definition this value asks for as many compiler threads as
                // the implementation allows. `parallel` is set only here, so the completion status
                // is never queried on a driver without the extension.
                gl::api.MaxShaderCompilerThreadsARB(0xFFFFFFFFu);
                r.parallel = true;
            }
            break;
        }
    }

    // 2. Submit every shader before reading any status. A driver without parallel compiles
    // compiles here, so a stop is asked for before each program.
    std::vector<Pending_Program> pending;
    const usize total = buildable_program_count(options.start_up_only);
    core::log_info("Building %d programs", total);
    const auto stop = [&] {
        release_pending(&pending);
        drop_stopped_build(ctx, &r, total);
        return false;
    };
    for (const Program_Row &row : program_rows()) {
        if (row.kind == Program_Kind::None) continue;
        if (!row.built) {
            ++r.missing;
            continue;
        }
        if (stop_asked(options.stop_requested)) return stop();
        if (defer_row(ctx, row, options.start_up_only)) {
            ++r.deferred;
            continue;
        }
        const Program &program = ctx->programs[usize(row.type)];
        const std::span<const i64> consts = program_consts(program);
        Pending_Program entry;
        entry.type = row.type;
        entry.program = gl::api.CreateProgram();
        // Stays false when preprocessing fails and also when the row is neither compute nor
        // raster, so both end the build as a failure.
        bool submitted = false;
        if (const auto *c = std::get_if<Program_Compute>(&program)) {
            submitted = preprocess_program(row.kind, c->filename_compute, {}, consts, sources, &entry.a, &entry.b);
        } else if (const auto *raster = std::get_if<Program_Raster>(&program)) {
            submitted = preprocess_program(row.kind, raster->filename_vertex, raster->filename_fragment, consts,
                                           sources, &entry.a, &entry.b);
        }
        if (submitted && cache.fs) {
            entry.cache_key = cache_key_of(cache, row.type, entry.a, entry.b);
            const Program_Cache_Load load = load_cached_program(cache, entry.cache_key, entry.program);
            entry.from_cache = load == Program_Cache_Load::Loaded;
            // A loaded program is already linked and has no shaders. Setting `linking` sends it
            // past the compile and attach step of the polling loop, straight to the link check.
            entry.linking = entry.from_cache;
            if (load == Program_Cache_Load::Rejected) {
                ++r.cache_rejected;
                gl::api.DeleteProgram(entry.program);
                entry.program = gl::api.CreateProgram();
            }
        }
        if (submitted && !entry.from_cache) {
            submit_shader(row.kind == Program_Kind::Compute ? Shader_Stage::Compute : Shader_Stage::Vertex, &entry.a);
            if (row.kind != Program_Kind::Compute) submit_shader(Shader_Stage::Fragment, &entry.b);
        }
        // The polling loop sets the work-group size only for programs it links itself, so a cached
        // one receives it here. It comes from the preprocessed source, which is made for cached
        // programs as well.
        if (entry.from_cache) {
            ++r.from_cache;
            if (auto *c = std::get_if<Program_Compute>(&ctx->programs[usize(entry.type)]))
                c->local_size = entry.a.local_size;
        }
        // Added to the list even when the row failed, so that `abandon` finds its program there
        // and deletes it.
        pending.push_back(std::move(entry));
        if (!submitted) {
            log_failing_program(row.type);
            return abandon(ctx, &pending, row.type, &r);
        }
    }
    // Fixed now as the total for the progress value, because `pending` shrinks while the loop
    // runs.
    const usize submitted = pending.size();
    const i64 t0 = core::now_ns();

    // 3. Poll until every program is linked.
    usize finished = 0;
    while (!pending.empty()) {
        if (stop_asked(options.stop_requested)) return stop();
        for (usize i = 0; i < pending.size();) {
            Pending_Program &entry = pending[i];
            if (!entry.linking) {
                // Shaders still compiling are passed over, so that programs which are ready get
                // linked meanwhile. Without parallel compiles this test is skipped, and the status
                // query below waits for the driver instead.
                if (r.parallel && ((entry.a.handle && !is_complete(entry.a.handle, false)) ||
                                   (entry.b.handle && !is_complete(entry.b.handle, false)))) {
                    ++i;
                    continue;
                }
                for (const Compiled_Shader *shader : {&entry.a, &entry.b}) {
                    if (shader->handle == 0) continue;
                    GLint status = GL_FALSE;
                    gl::api.GetShaderiv(shader->handle, GL_COMPILE_STATUS, &status);
                    if (status != GL_TRUE) {
                        log_failing_program(entry.type);
                        shader_error(*shader);
                        return abandon(ctx, &pending, entry.type, &r);
                    }
                }
                gl::api.AttachShader(entry.program, entry.a.handle);
                if (entry.b.handle) gl::api.AttachShader(entry.program, entry.b.handle);
                if (cache.fs) gl::api.ProgramParameteri(entry.program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
                gl::api.LinkProgram(entry.program);
                // From here on clean-up must detach the shaders, and later rounds skip the step
                // above. Control goes on to the link check in the same round.
                entry.linking = true;
                if (auto *c = std::get_if<Program_Compute>(&ctx->programs[usize(entry.type)]))
                    c->local_size = entry.a.local_size;
            }
            if (r.parallel && !is_complete(entry.program, true)) {
                ++i;
                continue;
            }
            GLint linked = GL_FALSE;
            gl::api.GetProgramiv(entry.program, GL_LINK_STATUS, &linked);
            if (linked != GL_TRUE) {
                log_failing_program(entry.type);
                (void)program_validate(entry.program);
                return abandon(ctx, &pending, entry.type, &r);
            }

            // Linked: keep the program and its uniforms, drop the shaders.
            for (Compiled_Shader *shader : {&entry.a, &entry.b}) {
                if (shader->handle == 0) continue;
                gl::api.DetachShader(entry.program, shader->handle);
                gl::api.DeleteShader(shader->handle);
            }
            if (!entry.from_cache) (void)store_cached_program(cache, entry.cache_key, entry.program);
            Program &program = ctx->programs[usize(entry.type)];
            *program_handle_slot(&program) = entry.program;
            *program_uniforms(&program) = collect_uniforms(entry.program);
            // The next entry moves into position `i`, so the index is not advanced, and `entry` no
            // longer refers to this program after this line. Leaving the list is also what keeps
            // `release_pending` from deleting a program the table now owns.
            pending.erase(pending.begin() + std::ptrdiff_t(i));
            ++finished;
            ++r.built;
            // Counted against the programs submitted and the final step, as on a full table.
            publish_start_up_progress(ctx, f64(finished) / f64(submitted + 1));
        }
    }

    r.milliseconds = f64(core::now_ns() - t0) / 1e6;
    log_done();
    return true;
}

// Returns false only when the build was stopped on request; a program that fails to build ends in
// a panic. Rows outside the start-up set are left for their first use.
bool init_programs(Context *ctx) {
    Program_Build_Options options;
    options.cache_fs = ctx->kio_ctx;
    options.stop_requested = ctx->stop_requested;
    options.start_up_only = true;
    Program_Build_Report report;
    if (compile_programs(ctx, default_shader_sources(), &report, options)) return true;
    if (report.stopped) return false;
    core::panic("Simulator", "Shader compilation error");
}

bool program_needed_at_start_up(Program_Type type) {
    const auto &rows = program_table_detail::start_up_programs;
    return std::find(std::begin(rows), std::end(rows), type) != std::end(rows);
}

void build_deferred_program(Context *ctx, Program_Type type) {
    const usize i = usize(type);
    // Callers come through here on every lookup and dispatch, so the usual case of a row that is
    // not deferred costs one test.
    if (i >= ctx->programs.size() || !ctx->program_deferred[i]) return;
    // Cleared first, so the row gets a single attempt; a failure below panics and does not come
    // back here.
    ctx->program_deferred[i] = false;
    const i64 t0 = core::now_ns();
    Program_Job job = job_of(ctx->programs[i], program_row(type));
    preprocess_job(&job, ctx->program_sources);
    const Program_Cache cache = open_program_cache(ctx->program_cache_fs, ctx->program_cache_directory);
    // Runs on the caller's thread and context and waits for the driver, so the first use of a
    // deferred program takes as long as its build.
    build_job(&job, cache);
    if (!job.linked) {
        report_failed_job(job);
        release_job(&job);
        core::panic("Simulator", "Shader compilation error");
    }
    const bool cached = job.cache == Program_Cache_Load::Loaded;
    keep_job(ctx, &job);
    core::log_info("Program %v built at its first use in %v ms%s", type, f64(core::now_ns() - t0) / 1e6,
                   cached ? " (from the program cache)" : "");
}

// Safe to repeat, as handles are zeroed and the lists emptied. The rows themselves stay in the
// table with their file names and constants, so `compile_programs` can fill them again.
void fini_programs(Context *ctx) {
    // A program that is current would only be flagged for deletion.
    gl::api.UseProgram(0);
    for (Program &program : ctx->programs) {
        Handle *handle = program_handle_slot(&program);
        if (!handle) continue;
        if (*handle != 0) gl::api.DeleteProgram(GLuint(*handle));
        *handle = 0;
        Uniform_Map *uniforms = program_uniforms(&program);
        uniforms->clear();
    }
    // With the marks gone, a row that was still deferred is no longer built on demand:
    // `program_handle` gives 0 for it and a dispatch panics, until the next `compile_programs`.
    ctx->program_deferred = {};
    for (Program_Variant &variant : ctx->program_variants)
        if (variant.program.handle != 0) gl::api.DeleteProgram(GLuint(variant.program.handle));
    ctx->program_variants.clear();
    // Matches the unbinding at the top. GL may give a deleted program's number to a new one, and
    // with the old number left here `use_program` would take the new program for bound.
    ctx->current_bound_program = 0;
}

namespace {

// Builds the variant's program; false (handle 0) when it does not compile or link.
bool build_variant(Program_Variant *variant, const Program_Compute &row) {
    Compiled_Shader shader;
    shader.local_size = {1, 1, 1};
    shader.path = std::string(row.filename_compute);
    Include_Set includes;
    if (!shader_preprocess(default_shader_sources(), row.filename_compute,
                           std::span<const i64>(row.consts.data(), usize(row.consts_cnt)), &includes,
                           &shader.local_size, &shader.text))
        return false;
    const usize version = shader.text.find("#version");
    // GLSL wants the #version directive ahead of other code, so the defines go in right behind its
    // line. If that line is 12 characters long at the start of the text, its newline is at index
    // 12 and the insertion at 13. The defines have to end in a newline, or their last line would
    // run into the source.
    const usize line_end = version == std::string::npos ? 0 : shader.text.find('\n', version);
    shader.text.insert(line_end == std::string::npos ? shader.text.size() : line_end + 1, variant->defines);
    shader.handle = gl::api.CreateShader(GL_COMPUTE_SHADER);
    const GLchar *source = shader.text.data();
    const GLint length = GLint(shader.text.size());
    gl::api.ShaderSource(shader.handle, 1, &source, &length);
    gl::api.CompileShader(shader.handle);
    const bool compiled = shader_validate(shader);
    GLuint program = 0;
    bool linked = false;
    if (compiled) {
        program = gl::api.CreateProgram();
        gl::api.AttachShader(program, shader.handle);
        gl::api.LinkProgram(program);
        linked = program_validate(program);
        gl::api.DetachShader(program, shader.handle);
    }
    gl::api.DeleteShader(shader.handle);
    if (!linked) {
        if (program != 0) gl::api.DeleteProgram(program);
        return false;
    }
    // The variant begins as a copy of the row, file name and constants included, and then gets its
    // own defines, handle, uniforms and work-group size. It can thus stand in for the row
    // completely.
    variant->program = row;
    variant->program.defines = variant->defines;
    variant->program.handle = program;
    variant->program.uniforms = collect_uniforms(program);
    variant->program.local_size = shader.local_size;
    return true;
}

}  // namespace

bool program_variants_enabled = true;

// Finds or builds the compute program `type` with extra define lines. Null means that the caller
// has to do without: variants are switched off, the row is not a built compute program, or the
// variant failed. The pointer refers into `ctx->program_variants`, so `fini_programs` ends its
// life.
Program_Compute *program_variant(Context *ctx, Program_Type type, std::string_view defines) {
    if (!program_variants_enabled) return nullptr;
    build_deferred_program(ctx, type);
    const usize i = usize(type);
    const auto *row = i < ctx->programs.size() ? std::get_if<Program_Compute>(&ctx->programs[i]) : nullptr;
    if (!row || row->handle == 0) return nullptr;
    // A row that stands for a variant (a scope is open) is built on with that variant's lines.
    const std::string all = row->defines + std::string(defines);
    for (Program_Variant &variant : ctx->program_variants)
        if (variant.type == type && variant.defines == all) return variant.failed ? nullptr : &variant.program;
    Program_Variant variant;
    variant.type = type;
    variant.defines = all;
    if (!build_variant(&variant, *row)) {
        log_failing_program(type);
        // A failed variant is stored too, so later requests for the same defines get null at once
        // and do not compile and log it again.
        variant.failed = true;
    }
    ctx->program_variants.push_back(std::move(variant));
    return ctx->program_variants.back().failed ? nullptr : &ctx->program_variants.back().program;
}

// Swaps the variant with the table row, so code that looks up or dispatches `type` uses the
// variant without knowing it. Until the scope closes, the row's usual program sits in the
// variant's place. Without a variant nothing is swapped and the row is used as it is.
Program_Variant_Scope::Program_Variant_Scope(Context *ctx, Program_Type type, std::string_view defines) {
    variant_ = program_variant(ctx, type, defines);
    if (!variant_) return;
    row_ = &std::get<Program_Compute>(ctx->programs[usize(type)]);
    std::swap(*row_, *variant_);
}

// The same swap puts both back. Nested scopes on one type have to close in the reverse order of
// opening, which local objects do by themselves.
Program_Variant_Scope::~Program_Variant_Scope() {
    if (row_) std::swap(*row_, *variant_);
}

// 0 for a type outside the table, a row of neither kind or a program that is not built.
Handle program_handle(const Context &ctx, Program_Type type) {
    // Building a deferred row fills in the table, which callers read as if it had always been
    // there; no context is ever made const, so this is the caller's own context.
    build_deferred_program(const_cast<Context *>(&ctx), type);
    const usize i = usize(type);
    if (i >= ctx.programs.size()) return 0;
    if (const auto *c = std::get_if<Program_Compute>(&ctx.programs[i])) return c->handle;
    if (const auto *r = std::get_if<Program_Raster>(&ctx.programs[i])) return r->handle;
    return 0;
}

// Skips the GL call when the program is already bound. That holds only as long as code that binds
// a program by another way also updates `current_bound_program`.
void use_program(Context *ctx, Program_Type type) {
    const Handle handle = program_handle(*ctx, type);
    if (handle == ctx->current_bound_program) return;
    gl::api.UseProgram(GLuint(handle));
    ctx->current_bound_program = handle;
}

namespace {

// Gives the built compute row or panics, so the dispatch functions need no checks of their own.
// The deferred build comes first, because a deferred row has neither a handle nor its work-group
// size until then.
const Program_Compute &dispatchable(Context *ctx, Program_Type type) {
    build_deferred_program(ctx, type);
    const auto *compute = usize(type) < ctx->programs.size() ? std::get_if<Program_Compute>(&ctx->programs[usize(type)])
                                                             : nullptr;
    if (!compute) core::panic("Simulator", core::format("Type assertion failed: %v is not a compute program", type));
    if (compute->handle == 0) core::panic("Simulator", core::format("The program %v is not built", type));
    return *compute;
}

}  // namespace

void dispatch_compute(Context *ctx, Program_Type type, u32 x, u32 y, u32 z) {
    // Asked before anything else, so a pass that may not run neither builds a deferred program nor
    // changes the binding.
    if (!may_run_pass(ctx)) return;
    const Program_Compute &compute = dispatchable(ctx, type);
    use_program(ctx, type);
    const std::array<u32, 3> groups = dispatch_group_count({x, y, z}, compute.local_size);
    gl::api.DispatchCompute(groups[0], groups[1], groups[2]);
}

// Spreads a one-dimensional dispatch over rows of x groups when it exceeds the limit of one axis.
// For 10,000,000 items in groups of 64, 156,250 groups are needed, which makes 3 rows of 65,535.
// That is 196,605 groups, more than needed, because the last row is not cut short.
std::array<u32, 3> folded_group_count(u64 n, u32 local_size_x) {
    const u64 l = local_size_x == 0 ? 1 : local_size_x;
    // Rounds up without adding to `n` first, which could overflow for a very large count: 100
    // items in groups of 64 give 1 + 1 = 2 groups.
    u64 groups = n / l + (n % l != 0 ? 1 : 0);
    // An empty count still dispatches one group, so the shader runs even when `n` is 0.
    if (groups == 0) groups = 1;
    if (groups <= max_work_groups_per_axis) return {u32(groups), 1, 1};
    const u64 rows = groups / max_work_groups_per_axis + (groups % max_work_groups_per_axis != 0 ? 1 : 0);
    CORE_ASSERT(rows <= max_work_groups_per_axis, "a folded dispatch covers at most 65,535² work groups");
    return {max_work_groups_per_axis, u32(rows), 1};
}

// The shader has to work out its item number from both x and y and ignore numbers from `n`
// upwards, since a folded dispatch starts more invocations than there are items.
void dispatch_compute_folded(Context *ctx, Program_Type type, u64 n) {
    if (!may_run_pass(ctx)) return;
    const Program_Compute &compute = dispatchable(ctx, type);
    use_program(ctx, type);
    const std::array<u32, 3> groups = folded_group_count(n, compute.local_size[0]);
    gl::api.DispatchCompute(groups[0], groups[1], groups[2]);
}

}  // namespace fumoraxy_simulator
