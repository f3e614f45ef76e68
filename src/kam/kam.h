// kam: the asset package. Reads files into in-memory models (images, volumes, scenes, vector
// fields) and writes models into files, asynchronously on the task pool, through registries of
// readers and writers named by short upper-case format words ("PNG", "JPG", "EXR", "VDB" ...).
// A read says which kind of model it takes (an image, a volume, a scene, a vector field) and
// names its reader or leaves the name empty so that the readers' content tests choose; a file
// that holds another kind is refused with a sentence saying what it holds;
// decoded models are cached by a 128-bit hash of the file's bytes and the read flags, so the
// same content read again (from any path) shares one model.
//
// Init/fini: `kam::init` after the task pool and the file system (and the logger), before
// anything makes requests; `kam::fini` before the file system and the task pool stop. fini
// waits for every request and every task of the package.
//
// Thread rules: read_request, write_request, read_file, write_file, resource_wait (and its typed
// accessors), resource_wait_status, withdraw and dispose may be called from any thread. Readers, writers
// and free procedures run on workers of the pool, several at once, or on the thread that waits
// for a request no worker has taken yet (never on a thread that only helps the pool from a
// wait: a read can last minutes); tests and clones run under
// the registry lock and must not make requests. Lock order: dispose_mutex, asset_mutex, mutex,
// request_mutex; a future's mutex comes before rw_mutex and asset_mutex, and no path takes a
// future's mutex while holding a context lock.
#pragma once

#include "core/core.h"
#include "fbx_records/fbx_records.h"
#include "kam/image.h"
#include "kam/volume.h"
#include "kio/kio.h"
#include "kse/kse.h"
#include "kts/kts.h"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "fbx_records/fbx_records.h"

struct FBX_Log_Location;
struct FBX_Take;
#include <vector>

namespace alembic {
struct Object;
}

namespace kam {

struct Context;
struct Vector_Field;

// --- requests and their completion ---

enum class Status : i64 {
    PENDING = 0,        // not finished; the only non-final value
    NOT_FOUND = 1,      // never reported by the context itself
    UNSUPPORTED = 2,    // the path cannot be opened, no reader accepts the data, or no such writer
    MALFORMED = 3,      // the reader or writer failed (corrupt data, refused format, failed write)
    COMPLETED = 4,      // done; a read's resource holds the asset
    OUT_OF_MEMORY = 5,  // the decoded model could not be entered into the cache
    WRONG_KIND = 6,     // the file holds another kind of model than the read takes
};
inline constexpr usize STATUS_COUNT = 7;
// "PENDING", "UNSUPPORTED" ...
std::string_view status_name(Status status);
// A sentence for the user: "the file's content is malformed or could not be written".
std::string_view status_message(Status status);
void format_value(std::string &out, const Status &status);

// Read the file at a full path (mount name, "://", path on the mount).
struct Read {
    std::string path;
};
// A read whose file was opened but not ready yet: the path, and the open stream.
struct Read_Again {
    std::string result;
    kio::Stream *stream = nullptr;
};
// Write the model into the file at a full path.
struct Write {
    std::string path;
};
using Request = std::variant<std::monostate, Read, Read_Again, Write>;
// Frees the request's string; never touches a Read_Again's stream.
void request_fini(Request *request);

struct Future_Pool;

// The completion of one request. Its handler publishes the end under `mutex` (held for that
// alone, never across a blocking call), then wakes `cond` and the waiters of the status word;
// resource_wait_status waits on the word with no lock held.
struct Future {
    Future_Pool *pool;
    kts::Mutex mutex;
    kts::Cond cond;
    kts::Atomic_Flag pinned;  // a worker owns the request, or it is being freed
    kts::Atomic<Status> status;
};

inline constexpr usize FUTURES_PER_POOL = 8192;

// Futures come from zero-filled pools of 8192; a pool goes when its last future is freed.
struct Future_Pool {
    Context *ctx;
    Future futures[FUTURES_PER_POOL];
    u32 occupied[FUTURES_PER_POOL / 32];  // bit i % 32 of word i / 32: future i in use
    i64 count;                            // futures in use
};
static_assert(std::is_trivially_default_constructible_v<Future_Pool>, "pools are zero-filled, never constructed");

// The handle of one request; valid from the request until kam::dispose.
struct Resource;

// --- the format registry ---

// What a reader's model is. Every read names the kind it takes, and gets that or nothing.
// NONE, the zero, is no kind: a reader must be registered with one, and a read must take one.
enum class Model_Kind : u8 {
    NONE = 0,
    IMAGE = 1,         // kam::Image
    VOLUME = 2,        // kam::Volume
    SCENE = 3,         // FBX_Scene: meshes, cameras, animation stacks
    VECTOR_FIELD = 4,  // kam::Vector_Field
};
inline constexpr usize MODEL_KIND_COUNT = 5;
// With its article, for sentences: "an image", "a volume", "a scene", "a vector field" ("no
// model" for NONE).
std::string_view model_kind_name(Model_Kind kind);

// Procedures of a format. `stream` arrives rewound to offset 0 for test, and where the chosen
// test left it (offset 0 when chosen by name) for read; read and write use absolute offsets or
// rewind themselves. read stores its model in *model and returns true, or returns false with
// nothing allocated. What read allocates it charges first (read_charge); a std::bad_alloc or
// std::length_error that leaves it fails the read in words and gives its charges back, so what
// it made must free itself as the exception passes (owning records, not bare pointers). clone turns the caller's model into the writer's own (nullptr refuses);
// free releases what read or clone made.
using Test_Proc = bool (*)(Context *ctx, kio::Stream *stream);
using Read_Proc = bool (*)(Context *ctx, kio::Stream *stream, u64 flags, void **model);
using Write_Proc = bool (*)(Context *ctx, kio::Stream *stream, void *model, u64 flags);
using Clone_Proc = void *(*)(Context *ctx, void *model, u64 flags);
using Free_Proc = void (*)(Context *ctx, void *model);

struct Reader {
    std::string name;  // matched exactly, case-sensitive
    Model_Kind kind = Model_Kind::NONE;  // what read stores in *model; NONE is refused
    Test_Proc test = nullptr;  // empty: never chosen by content
    Read_Proc read = nullptr;
    Free_Proc free = nullptr;
};

struct Writer {
    std::string name;
    Write_Proc write = nullptr;
    Clone_Proc clone = nullptr;
    Free_Proc free = nullptr;
};

// Append a copy of the record; no duplicate check, no lock (the caller holds rw_mutex or no
// request can exist yet). A reader without a kind is a programmer's mistake (asserted).
void register_reader_unlocked(Context *ctx, const Reader &reader);
void register_writer_unlocked(Context *ctx, const Writer &writer);
// The first entry of that name, or nullptr. The caller holds rw_mutex.
const Reader *find_reader_unlocked(const Context *ctx, std::string_view name);
const Writer *find_writer_unlocked(const Context *ctx, std::string_view name);

// The built-in formats that kam::init registers, in registration (and test) order.
std::span<const Reader> builtin_readers();
std::span<const Writer> builtin_writers();

// --- the memory budget of imports ---

// One account of the memory that imports hold on their whole way: the file's bytes and the
// reader's records, the model it makes, a bake, and the simulator's copies of the model and its
// GPU buffers. Whoever is about to allocate for an import charges the bytes first (budget_charge,
// or a Budget_Charge that remembers what it holds) and releases them when that memory is freed;
// a charge that does not fit is refused with words saying which bound the figure passes, and
// the import is then refused in those words instead of allocating.
//
// A budget sized from the machine (budget_init with limit 0) holds all charges together to half
// of the machine's physical memory, or of the memory limit of the process's control group when
// that is lower, and holds each charge also to three quarters of what the process can still get
// at that moment: under its address-space limit (RLIMIT_AS), under its control group's limit
// (memory.max), and of the memory the machine has available. A budget with a limit (tests)
// follows nothing else. Any thread.
struct Memory_Budget {
    kts::Mutex mutex{};
    u64 limit = 0;         // bytes all charges together may hold
    u64 charged = 0;       // bytes held now
    bool machine = false;  // each charge is also held to what the machine can still give
    std::string bound;     // the limit in words: "half of this machine's 16.7 GB of memory"
    u32 throw_after_charges = 0;  // tests: that many charges later, one throws (budget_fail_allocation)
    // The last reading of the machine (a few files of /proc, costly beside a small charge): the
    // room it left a charge and what was charged since. It serves the charges of the next 50 ms
    // while they take no more than half of that room together; then the machine is read again.
    f64 machine_read_at = 0;  // seconds of the steady clock; 0: never read
    u64 machine_room = 0;
    u64 machine_since = 0;
    // Where a budget sized from the machine reads its figures: core::read_memory_limits when
    // null; a test gives a stand-in, so that what it expects does not follow the machine's load.
    core::Memory_Limits (*read_machine)() = nullptr;
    // Tests: told the bytes held before and after each charge that fits and each release (the
    // mutex held), to hold what each step of a read takes against what it was charged.
    void (*watch)(u64 before, u64 after) = nullptr;
};
// Whether the machine can still give this process `bytes` more, by the figures `m`: a quarter of
// what is left under each bound (the address-space limit, the control group's limit, the memory
// the machine has available) stays for the rest of the program. Empty when it can, else the words
// of the first bound the bytes pass ("three quarters of the 1.2 GB this process may still map
// under its address-space limit of 2.1 GB (RLIMIT_AS)"); `*room` is the most any one allocation
// may take under all of them. What budget_charge holds each charge to, for whatever else takes
// the process's memory by a count (the simulation grid on a driver that keeps its textures in it).
std::string machine_memory_refusal(const core::Memory_Limits &m, u64 bytes, u64 *room);
// Sets the budget's limit: `limit` bytes, or from this machine when 0. Nothing may be charged.
void budget_init(Memory_Budget *budget, u64 limit = 0);
// Charges `bytes`; false when they do not fit, with nothing charged and, when `refusal` is
// given, the figure and the bound it passes: "5.6 GB (5600000000 bytes), more than the 2.1 GB
// left of the import memory budget of 8.4 GB (half of this machine's 16.7 GB of memory)", for a
// sentence such as "its 2000 frames need <refusal>". A null budget takes every charge.
[[nodiscard]] bool budget_charge(Memory_Budget *budget, u64 bytes, std::string *refusal = nullptr);
// Gives back bytes a charge took (never more than are charged).
void budget_release(Memory_Budget *budget, u64 bytes);
// Bytes charged now, and the limit in words ("8.4 GB, half of this machine's 16.7 GB of memory").
u64 budget_charged(Memory_Budget *budget);
std::string budget_bound_text(Memory_Budget *budget);
// The words of an allocation that failed although its charge fitted (std::bad_alloc): "5.6 GB
// (5600000000 bytes), more memory than the system gave".
std::string budget_out_of_memory_text(u64 bytes);

// What one import holds of a budget: its charges add up here, and charge_release gives them all
// back. A zero record holds nothing; a null budget takes every charge.
struct Budget_Charge {
    Memory_Budget *budget = nullptr;
    u64 bytes = 0;
};
[[nodiscard]] bool charge_add(Budget_Charge *charge, u64 bytes, std::string *refusal = nullptr);
// Gives back part of what the charge holds (at most all of it).
void charge_remove(Budget_Charge *charge, u64 bytes);
void charge_release(Budget_Charge *charge);

// --- the charge of the read in flight ---

// A reader charges what it is about to allocate to the read that runs on its thread: the read
// holds these charges while it runs, its asset holds them when it completes (given back when
// the asset is freed), and a failed read gives them all back, whatever the reader left. False
// when the bytes do not fit the import budget; the read's failure then says so
// (read_refusal): "<what> <figure>, more than <bound>", with `what` a clause such as "its 20000 x
// 20000 pixels need", and *words gets the same reason for the reader's log line. Outside a read
// (a reader called directly) the bytes are only held against ctx's budget, not kept. Charge in
// large pieces (per image, per mesh, per grid): with a budget sized from the machine each charge
// reads /proc.
[[nodiscard]] bool read_charge(Context *ctx, u64 bytes, std::string_view what, std::string *words = nullptr);
// Gives back scratch the read's reader charged and has freed (at most what the read holds).
void read_release(u64 bytes);
// A std::bad_alloc that a reader catches itself: the read's failure says the system gave less
// than the last charge asked for, instead of calling the file damaged. Outside a read, nothing.
void read_out_of_memory();
// The reason of the read in flight on this thread when it was refused memory (a charge that did
// not fit, or read_out_of_memory), the first reason it was given; empty otherwise and outside a
// read. Memory the machine does not give is no fault of the file, nor of the program.
std::string_view read_memory_refusal();
// Scratch a reader charged with read_charge, given back when the record goes (declare it
// before the memory it pays for, so that it outlives it).
struct Read_Scratch {
    u64 bytes = 0;
    Read_Scratch() = default;
    Read_Scratch(const Read_Scratch &) = delete;
    Read_Scratch &operator=(const Read_Scratch &) = delete;
    ~Read_Scratch() { read_release(bytes); }
};
// read_charge for scratch: the bytes are added to *scratch once charged.
[[nodiscard]] bool read_charge_scratch(Context *ctx, Read_Scratch *scratch, u64 bytes, std::string_view what,
                                       std::string *words = nullptr);
// Gives back part of the scratch (at most what it holds), once that memory is freed.
void read_release_scratch(Read_Scratch *scratch, u64 bytes);
// For a reader whose allocations are many and small (a text format's growing lists, one mesh
// per group): charges are taken from the read in pieces that grow with what it holds (up to
// 64 MiB a piece), so a file of n records costs about log2(n) charges. `used` is what the reader
// holds of it; what the pieces hold beyond that goes back when the record goes.
struct Read_Reserve {
    Context *ctx = nullptr;
    u64 charged = 0;  // taken from the read in flight
    u64 used = 0;     // of those, what the reader holds
    Read_Reserve() = default;
    explicit Read_Reserve(Context *context) : ctx(context) {}
    Read_Reserve(const Read_Reserve &) = delete;
    Read_Reserve &operator=(const Read_Reserve &) = delete;
    ~Read_Reserve();
};
// As read_charge, from the reserve.
[[nodiscard]] bool reserve_take(Read_Reserve *reserve, u64 bytes, std::string_view what, std::string *words = nullptr);
// Gives `bytes` the reader freed back to the reserve (at most what it uses).
void reserve_give(Read_Reserve *reserve, u64 bytes);
// Tests: the `after`-th charge from now that fits (0 the next; read_charge's and charge_add's)
// is taken and then throws std::bad_alloc, as the allocation it pays for would when the system
// gives less. budget_init disarms it.
void budget_fail_allocation(Memory_Budget *budget, u32 after = 0);
// The seam's own step: true when the charge just taken is the one that fails.
[[nodiscard]] bool budget_allocation_fails(Memory_Budget *budget);

// --- the context ---

// The cache key: XXH3-128 of the file's bytes followed by the 8 bytes of the read flags.
struct Hash128 {
    u64 low = 0;
    u64 high = 0;
    bool operator==(const Hash128 &) const = default;
};
struct Hash128_Hasher {
    usize operator()(const Hash128 &h) const { return usize(h.low ^ (h.high * 0x9E3779B97F4A7C15ull)); }
};

// One cached decoded model.
struct alignas(16) Asset {
    kts::Atomic<i64> references{};  // resources that hold it
    Hash128 hash{};
    bool cached = false;  // entered into the cache (false when the key could not be computed)
    void *data = nullptr;          // the reader's model
    Free_Proc free = nullptr;      // the reader's free procedure
    std::string path;              // the path of the read that made it
    Budget_Charge charge{};        // what the read charged and the model holds, given back with it
};

struct Context {
    kts::Context *kts_ctx = nullptr;  // not owned
    kio::Context *kio_ctx = nullptr;  // not owned
    kts::Mutex mutex{};                        // guards queue and future_pools
    std::deque<Resource *> queue;              // requests no worker has taken yet, oldest first
    std::vector<Future_Pool *> future_pools;   // oldest first
    kts::Mutex dispose_mutex{};
    std::vector<Resource *> disposed;          // given up by their owners, not yet freed
    bool sweep_queued = false;                 // a sweep of `disposed` is on the task queue
    kts::Mutex retry_mutex{};
    std::deque<Resource *> retry;              // waiting for a stream to become ready
    kts::Mutex request_mutex{};                // with request_cond, lets fini wait
    kts::Cond request_cond{};                  // signalled when a request or a task ends
    kts::Atomic<u64> request_count{};          // requests accepted and not yet ended
    kts::Atomic<u64> task_count{};             // tasks of the package queued and not yet ended
    kts::Atomic<u64> write_count{};            // write requests accepted and not yet ended
    kts::Atomic<bool> reads_stopped{};         // set by stop_reads, never cleared
    kts::Mutex asset_mutex{};                  // guards assets and the references' last step
    std::unordered_map<Hash128, Asset *, Hash128_Hasher> assets;
    kts::Mutex rw_mutex{};                     // guards readers and writers
    std::vector<Reader> readers;
    std::vector<Writer> writers;
    Memory_Budget import_budget{};             // sized from the machine by init
};

// Fills the context and registers the built-in readers and writers. False (and the context
// shut down again) when a format name would be registered twice.
[[nodiscard]] bool init(Context *ctx, kts::Context *kts_ctx, kio::Context *kio_ctx);
// Waits for every request and task, frees what remains, and reports assets still cached on
// the standard output (they are left allocated): a read its owner never disposed.
void fini(Context *ctx);
// Blocks until every request and every task of the package has ended: every write is on its
// medium and every disposed resource freed. Resources still held stay valid, with their assets.
// For a process that ends while the owners of its reads still stand (fini would count those
// reads as leaked). Never from a reader, writer or free procedure: it would wait for itself.
void wait_for_requests(Context *ctx);
// Blocks until every write request has ended (committed or abandoned), whatever the reads do:
// for a process that ends while a read may be blocked in a system call. Same rules as
// wait_for_requests.
void wait_for_writes(Context *ctx);
// As wait_for_writes, until the steady clock (core::now_ns) reaches until_ns at most: false when
// a write is still under way then (one held in a system call by a drive that does not answer),
// which the process's end then leaves as it stands.
[[nodiscard]] bool wait_for_writes_until(Context *ctx, i64 until_ns);
// As wait_for_requests, for at most timeout_ms milliseconds: false when a request is still under
// way then (a read blocked in a system call, where no stop reaches it).
bool wait_for_requests_ms(Context *ctx, u32 timeout_ms);
// For a process that is ending: no read starts any more (a queued or retried read ends
// UNSUPPORTED, "the read was stopped"), and every reader's long loops see
// read_stop_requested and give up, so that a wait for the requests waits for the writes, not
// for reads nobody will use. Writes go on to their end. Any thread; it cannot be undone.
void stop_reads(Context *ctx);
// Asked by readers between steps of long work (per frame, per sample): true once stop_reads
// was called, or once the file system's stop check (kio::set_stop_check: the process was asked
// to end) says so, whichever thread runs the read: a read that the thread which would call
// stop_reads runs itself, inside a wait, sees the stop too. The reader then ends its read with
// a failure.
[[nodiscard]] bool read_stop_requested(Context *ctx);
// For a loop whose trip count comes from a file: asks read_stop_requested at item 0 and then
// once every READ_STOP_STRIDE items, so that it costs nothing per item.
inline constexpr u64 READ_STOP_STRIDE = 4096;
[[nodiscard]] inline bool read_stop_due(Context *ctx, u64 item) {
    return item % READ_STOP_STRIDE == 0 && read_stop_requested(ctx);
}
// The same for a reader whose steps span several loops: counts its steps, asks at the first
// and then once every READ_STOP_STRIDE, and stays true once the stop was seen.
struct Read_Stop_Countdown {
    Context *ctx = nullptr;  // whose stop ends the read; null: never
    u64 steps = 0;
    bool stopped = false;
};
[[nodiscard]] inline bool read_stop_step(Read_Stop_Countdown *countdown) {
    if (!countdown->stopped && read_stop_due(countdown->ctx, countdown->steps++)) countdown->stopped = true;
    return countdown->stopped;
}
// Grows *values to `count` copies of `value` a piece at a time, asking read_stop_requested
// between pieces: filling what a file declares can take seconds on its own. False once the stop
// was seen (*values is then empty). A std::bad_alloc passes to the caller.
inline constexpr usize READ_FILL_PIECE_BYTES = usize(16) << 20;
template <class T>
[[nodiscard]] bool fill_unless_stopped(Context *ctx, std::vector<T> *values, usize count, const T &value) {
    values->clear();
    values->reserve(count);
    constexpr usize piece = std::max<usize>(READ_FILL_PIECE_BYTES / sizeof(T), 1);
    while (values->size() < count) {
        if (read_stop_requested(ctx)) {
            values->clear();
            values->shrink_to_fit();
            return false;
        }
        values->resize(values->size() + std::min(piece, count - values->size()), value);
    }
    return true;
}
// The budget every import charges (the context's own).
Memory_Budget *import_budget(Context *ctx);
// Called by a reader, on the thread that runs it, before it fails a file that is not damaged
// but refused: a limit the file passes or the memory it would need, in words that name the
// figures ("its animation \"Take\" spans 1000001 frames, more than ..."). The read's failure
// then gives this reason instead of "the ... is damaged or cut short". The first reason of a
// read counts; outside a reader it does nothing.
void read_refusal(std::string_view reason);

// Queues a read of request (a Read) into a model of kind `want`. handler names the reader, which
// then reads the file with no content test run first (a reader of another kind ends the read
// WRONG_KIND); empty (or a name no reader has) lets the content tests choose: the first reader
// of kind `want`, in the registry's order, whose test accepts the data. When only readers of
// other kinds accept it the read ends WRONG_KIND, and resource_failure says what the file holds.
// flags go to the reader and into the cache key. The request belongs to the context from here
// on, also when nullptr is returned (no memory for the record or a future). `want` NONE is a
// programmer's mistake (asserted).
[[nodiscard]] Resource *read_request(Context *ctx, Request request, Model_Kind want, u64 flags,
                                     std::string_view handler, kio::Cache_Policy cache_policy = {});
// Copies the model with the named writer's clone (at once, on this thread, with the full
// flags) and queues the write. The writer sees the flags masked to the values 2 and 4. With
// no such writer the request still runs and ends UNSUPPORTED.
[[nodiscard]] Resource *write_request(Context *ctx, Request request, std::string_view handler, void *model,
                                      u64 flags, kio::Cache_Policy cache_policy = {});
// The same with a copy of the path.
[[nodiscard]] Resource *read_file(Context *ctx, std::string_view path, Model_Kind want, std::string_view handler,
                                  u64 flags, kio::Cache_Policy cache_policy = {});
[[nodiscard]] Resource *write_file(Context *ctx, std::string_view path, std::string_view handler, void *model,
                                   u64 flags, kio::Cache_Policy cache_policy = {});

// Blocks until the request has ended; the model of a completed read, of the kind the read
// wants (valid until dispose, owned by the cache), else nullptr (failed reads, every write).
// nullptr for no resource. Untyped, for the readers a caller registers itself; the built-in
// kinds have their accessors below.
void *resource_wait(Resource *resource);
// resource_wait for a read of that kind, typed: the model of a completed read, else nullptr (a
// failed read, no resource). A resource that is not a read of that kind is a programmer's
// mistake (asserted).
Image *resource_image(Resource *resource);
Volume *resource_volume(Resource *resource);
FBX_Scene *resource_scene(Resource *resource);
Vector_Field *resource_vector_field(Resource *resource);
// Blocks until the request has ended and returns its final status. A request still queued is
// done on the calling thread (as is resource_wait's), so a wait never lasts as long as reads the
// workers are busy with.
[[nodiscard]] Status resource_wait_status(Resource *resource);
// As resource_wait_status, for an end that must come by until_ns (core::now_ns): a request no
// worker has taken is not run here, and one that has not ended by then answers PENDING (a
// request still queued then is withdrawn, so that it never runs). until_ns 0: no bound.
[[nodiscard]] Status resource_wait_status_until(Resource *resource, i64 until_ns);
// The resource's future, for callers that wait on it themselves.
Future *resource_future(Resource *resource);
// Once a write has ended without success, or a read has failed: one sentence saying what
// failed, naming the file and the system's reason or what the file holds ("Could not write
// /out/a.vdb: No space left on device", "Could not read a.png: No such file or directory",
// "Could not read r.fbx: it holds an image (PNG), not a scene", "Could not read a.png: the PNG
// image is damaged or cut short", "Could not read a.gif: its format is none of those read as an
// image (PNG, JPG, ...)"; a read's is logged too). Empty otherwise.
// A write replaces its file only when complete: until then, and after a failure, the path
// keeps what it held before.
std::string_view resource_failure(Resource *resource);
// The reason alone of a read's failure ("No such file or directory", "it holds an image (PNG),
// not a scene"), for a caller that names the file its own way; a write's whole failure.
std::string_view resource_failure_reason(Resource *resource);
// The owner gives the resource up, in any state; a queued request never runs. nullptr is
// ignored. The handle is dead afterwards.
void dispose(Resource *resource);
// Takes a request that no worker has taken yet off the queue, as dispose does, but leaves the
// handle to its owner: true when it was queued (it never runs; its status stays PENDING, so
// nothing waits on it any more, and dispose is all that is left to do with it). False when a
// worker has it, it has ended, or resource is nullptr.
[[nodiscard]] bool withdraw(Resource *resource);

// Requests outstanding, assets cached (for tests and the debug panel).
u64 request_count(Context *ctx);
usize cached_asset_count(Context *ctx);

// --- stream helpers of the readers ---

// Sets the position to 0; false when the stream has failed or its size cannot be had.
[[nodiscard]] bool stream_rewind(kio::Stream *stream);
// The one log line of a failed read: an error naming the format, the stream's file and why
// ("Could not read the EXR file a.exr: ..."); with READ_FAILED_REASON, also the system's reason
// that the stream kept. A read refused memory (read_memory_refusal) is a warning with that
// refusal's words: what it means is its caller's to say. Returns false, for the reader to return.
bool read_failed(kio::Stream *stream, std::string_view format, std::string_view reason);
// The reason of a failed whole-file read of the stream.
inline constexpr std::string_view READ_FAILED_REASON = "the file could not be read";
// kio::stream_read_all in pieces, asking for the stop (read_stop_requested) between two: false,
// with no bytes, once the reads of ctx are stopped. Null ctx: never. The file's bytes are
// charged to the read in flight before they are allocated (into *scratch, given back when it
// goes); false, with the budget's words as the read's reason, when they do not fit.
[[nodiscard]] bool stream_read_all_unless_stopped(Context *ctx, kio::Stream *stream, std::vector<u8> *bytes,
                                                  Read_Scratch *scratch);

// --- registry procedures of the image formats ---

// Clone of every image writer: a new image whose layers borrow the caller's pixels with
// IMAGE_CLONE_BORROW and copy them otherwise. Metadata is copied.
void *image_clone(Context *ctx, void *image, u64 flags);
// Free of every image reader and writer.
void image_destroy(Context *ctx, void *image);

// PNG, JPG, HDR, BMP and TGA: the decoder is chosen by content, whichever reader is asked; a
// failure's log line names the reader asked.
bool image_read_png(Context *ctx, kio::Stream *stream, u64 flags, void **image);
bool image_read_jpg(Context *ctx, kio::Stream *stream, u64 flags, void **image);
bool image_read_hdr(Context *ctx, kio::Stream *stream, u64 flags, void **image);
bool image_read_bmp(Context *ctx, kio::Stream *stream, u64 flags, void **image);
bool image_read_tga(Context *ctx, kio::Stream *stream, u64 flags, void **image);
// The width and height a PNG, JPG, HDR, BMP or TGA file in memory declares, read from its
// header alone (no pixel is decoded); false for bytes no decoder takes.
[[nodiscard]] bool image_declared_size(std::span<const u8> bytes, u32 *width, u32 *height);
bool image_test_png(Context *ctx, kio::Stream *stream);
bool image_test_jpg(Context *ctx, kio::Stream *stream);
bool image_test_hdr(Context *ctx, kio::Stream *stream);
bool image_test_bmp(Context *ctx, kio::Stream *stream);
bool image_test_tga(Context *ctx, kio::Stream *stream);
// Each writes the image's first layer. PNG writes UNORM16 layers with 16 bits per sample and
// everything else with 8 (F16 and F32 through the display curve); JPG (quality 75), BMP and
// TGA write 8 bits; HDR takes only F16 and F32 layers.
bool image_write_png(Context *ctx, kio::Stream *stream, void *image, u64 flags);
bool image_write_jpg(Context *ctx, kio::Stream *stream, void *image, u64 flags);
bool image_write_hdr(Context *ctx, kio::Stream *stream, void *image, u64 flags);
bool image_write_bmp(Context *ctx, kio::Stream *stream, void *image, u64 flags);
bool image_write_tga(Context *ctx, kio::Stream *stream, void *image, u64 flags);

// EXR through OpenEXR's core library. The reader makes one layer per channel prefix of each
// part ("diffuse.R" belongs to layer "diffuse", unprefixed channels to "main"; Y reads as R)
// for the channel sets R, Y, RG, RGB and RGBA of HALF, FLOAT or UINT (F16, F32, U32 formats);
// layers of any other set are left out. Scanline parts only, windows up to 16384 on a side
// starting at row 0. The writer takes F16, F32 and U32 layers into one PIZ-compressed part
// "Fumoraxy" (all layers of one size; "main" writes bare channel letters, others
// "layer.R" ...), or with EXR_WRITE_MULTIPART one part per layer named after it.
inline constexpr u64 EXR_WRITE_MULTIPART = 4;
bool image_test_exr(Context *ctx, kio::Stream *stream);
bool image_read_exr(Context *ctx, kio::Stream *stream, u64 flags, void **image);
bool image_write_exr(Context *ctx, kio::Stream *stream, void *image, u64 flags);

// KIM, the application's own layered image: one kse document (magic, version 1280, one
// object per layer with its dimensions, format name, pixels and string metadata). The test
// looks at the first 32 bytes only (a shorter file fails it, and with it the stream). The
// reader takes layers of 1 to 16384 pixels a side in any of the thirty formats, exactly as the
// image model holds them; flags are not used.
bool kim_test(Context *ctx, kio::Stream *stream);
bool image_read_kim_kio(Context *ctx, kio::Stream *stream, u64 flags, void **image);
// Decodes a document from the reader's position into a new image (empty name).
[[nodiscard]] bool image_read_kim_kse(kse::Reader *reader, Image **image);
bool image_write_kim(Context *ctx, kio::Stream *stream, void *image, u64 flags);

// RAW: headerless pixels of one layer. A read says what they are in its flags, packed as
// RAW_Options (w in bits 0-15, h in 16-31, format in 32-47, options in 48-63); the file must
// hold exactly bits per pixel * h * w / 8 bytes. Read only by name. The writer writes the
// first layer's pixels and nothing else.
struct RAW_Options {
    u16 w = 0;
    u16 h = 0;
    u16 format = 0;  // an Image_Format value
    u16 flags = 0;   // RAW_GPU_LAYOUT | RAW_BIG_ENDIAN | RAW_TRANSFORM
};
inline constexpr u16 RAW_GPU_LAYOUT = 2;   // pad three-channel layers to four after loading
inline constexpr u16 RAW_BIG_ENDIAN = 8;   // swap the bytes of 16- and 32-bit components
inline constexpr u16 RAW_TRANSFORM = 16;   // reproject large panoramas (image_layer_transform)
RAW_Options raw_options_from_flags(u64 flags);
u64 raw_options_to_flags(const RAW_Options &options);
bool image_read_raw(Context *ctx, kio::Stream *stream, u64 flags, void **image);
bool image_write_raw(Context *ctx, kio::Stream *stream, void *image, u64 flags);

// --- vector fields ---

// An FGA vector field: resolution[0] * [1] * [2] cells in file order, four values per cell
// (x, y, z of the vector, then 1; cells the file leaves out are four zeros).
struct Vector_Field {
    i64 resolution[3] = {};
    f32 bounds_min[3] = {};
    f32 bounds_max[3] = {};
    std::vector<f32> data;
};
// FGA text: the resolution line (three whole numbers, each 1 to 4096), the minimum and maximum
// corners, then one vector per line; comma-separated, one trailing comma allowed, blank lines
// skipped. Read only by name; flags are not used. The model is a Vector_Field.
bool fga_read(Context *ctx, kio::Stream *stream, u64 flags, void **field);
void fga_free(Context *ctx, void *field);

// --- scenes ---

// OBJ text into one FBX_Scene of one model: v (with an optional colour), vt, vn and f lines
// (polygons as fans, negative indices from the end), o and g lines starting new meshes;
// corners repeated within a mesh share a vertex, and missing normals are computed. Every other
// line is ignored. An index outside what was read so far fails the file. Read only by name;
// flags are not used. The scene and all it holds are plain malloc'd memory freed by obj_free.
bool obj_read(Context *ctx, kio::Stream *stream, u64 flags, void **scene);
void obj_free(Context *ctx, void *scene);
// Every mesh of the scene with its transform applied (a zero quaternion means no rotation),
// turned into the file's axes (x, y, z) -> (x, z, -y); face indices continue across meshes.
bool obj_write(Context *ctx, kio::Stream *stream, void *scene, u64 flags);
// The caller's scene itself, with one more user (flag value 1 required, else nullptr).
void *obj_clone(Context *ctx, void *scene, u64 flags);
// One user fewer.
void obj_writer_free(Context *ctx, void *scene);
// Appends a float as OBJ numbers are written: the shortest digits that read back as the same
// float, no exponent, always a sign ("+0", "-0.25"); "NaN", "+Inf", "-Inf".
void write_float(std::string *out, f32 value);

// --- the "ABC" reader (Alembic scenes in the Ogawa container) ---

// True when the stream can be rewound and begins with "Ogawa"; the position ends after those
// five bytes.
bool abc_test(Context *ctx, kio::Stream *stream);
// Reads the whole file into a kam::FBX_Scene (meshes, cameras, animations); the flags are not
// used. Failures to load are logged with the error's name. What the read takes (the file's
// bytes, the archive's records, scratch, and the scene, which holds its charge until abc_free)
// is charged to the context's import budget before it is allocated: a mesh or camera past it is
// left out with an error naming it, the file and the figure that passed the bound; a file of
// which nothing fits, or whose records pass their limit, fails with those words
// (read_refusal). Logical samples that read the same stored bytes share their frames, and
// every loop over what the file declares asks for the stop.
bool abc_read(Context *ctx, kio::Stream *stream, u64 flags, void **scene);
// Frees a scene made by abc_read; nullptr is ignored.
void abc_free(Context *ctx, void *scene);
// Adds to *counter the objects at any depth below `object` whose metadata "schema" equals
// `schema` (a missing entry counts as the empty string). A null object adds nothing.
void count_objects_by_schema(const alembic::Object *object, u64 *counter, std::string_view schema);

// --- FBX scenes through the bridge (fbx.cpp) ---

// A binary FBX file: after its own rewind, the 21-byte header "Kaydara FBX Binary  \0". ASCII
// FBX files are read only when the handler names "FBX".
bool fbx_test(Context *ctx, kio::Stream *stream);
// Checks the record layouts, then imports through the bridge with the flags as its options;
// the model is the bridge's `FBX_Scene`. What the scene keeps (its mesh instances' lists, its
// takes) is charged to the import budget before it is made and stays charged until fbx_free;
// the file's bytes, its document
// and its scene are charged while the bridge reads them and given back when it is done. A file
// the bridge refuses (the frame limit, the document's limits, the budget, memory the system
// would not give) gives its reason to the read.
bool fbx_read(Context *ctx, kio::Stream *stream, u64 flags, void **model);
void fbx_free(Context *ctx, void *model);
// Exports the model's meshes through the bridge; the flags are not used (the bridge's export
// has no options).
bool fbx_write(Context *ctx, kio::Stream *stream, void *model, u64 flags);
// Only with flag value 1: the caller's scene itself, with one more user; else nullptr.
void *fbx_clone(Context *ctx, void *model, u64 flags);
// One user less; the scene stays with its owner.
void fbx_writer_free(Context *ctx, void *model);

// An animation record of a scene the bridge read keeps what drives it, not its frames: its
// frames view is empty and a frame is made when it is asked, through its take, a handle that
// outlives the scene. A take's kind says what its frames hold: a keyframe take (a mesh's, a
// light's, a camera's keyframe animation) and a skeletal take (a skeleton's) `width` transforms
// each, as the record's frames would; a vertex take (a mesh's vertex animation from blend shapes)
// a position per corner, `width` being the mesh's index count.
// - fbx_take_open gives the take of a record (null for one whose frames are in its view: another
//   reader's, a test's) with its kind, frame count, width and the bytes it holds, which the
//   holder charges to its budget.
// - fbx_take_sample fills `out` (width elements: transforms for a keyframe or skeletal take,
//   positions for a vertex take) with frame `frame`; false past the last frame, for a span of
//   another length or of the other kind's elements.
// - For a vertex take only (false for the others): fbx_take_sources fills, per corner, the vertex
//   of the mesh's `vertices` whose other attributes the corner keeps in every frame, and
//   fbx_take_reach, per corner, the least and the greatest coordinates its position takes over
//   every frame.
// Any thread.
struct FBX_Take_Info {
    FBX_Take_Kind kind = FBX_Take_Kind::Keyframe;
    u64 frames = 0;
    u64 width = 0;
    u64 bytes = 0;
};
FBX_Take *fbx_take_open(const FBX_Keyframe_Animation &animation, FBX_Take_Info *info);
FBX_Take *fbx_take_open(const FBX_Vertex_Animation &animation, FBX_Take_Info *info);
bool fbx_take_sample(FBX_Take *take, u64 frame, std::span<FBX_Transform> out);
bool fbx_take_sample(FBX_Take *take, u64 frame, std::span<FBX_Vector> out);
bool fbx_take_sources(FBX_Take *take, std::span<u32> vertices);
bool fbx_take_reach(FBX_Take *take, std::span<FBX_Vector> lo, std::span<FBX_Vector> hi);
void fbx_take_close(FBX_Take *take);

// The procedures handed to the bridge; `block` is the call's callback block (the stream).
u64 fbx_stream_read(void *block, void *buffer, u64 size, u64 offset);
u64 fbx_stream_write(void *block, const void *buffer, u64 size, u64 offset);
u64 fbx_stream_size(void *block);
// Levels 0 error, 1 warning, 2 information; any other level writes nothing.
void fbx_log(void *block, i32 level, const FBX_Log_Location *location, const FBX_String *message);

// Compares the bridge's layout table with this build's records: one line on the standard
// output per value that differs ("size_of(FBX_Mesh)\t\tdoes not match! - ..."), then a fatal
// end. `layout` stands in for the bridge's table getter (tests); null asks the bridge.
using FBX_Layout_Proc = const FBX_Layout_Row *(*)();
void assert_traits(FBX_Layout_Proc layout = nullptr);

}  // namespace kam
