/*
 * Brings a rendering context up and takes it down. init picks a back end by name and hands over to
 * init_with_backend, which sets up the queue and staging memory, starts the back end, completes
 * the device description, creates the object pools and builds the swapchain objects and the belt.
 * It then submits once, loads the shipped packages and compiles their techniques. Steps depend on
 * earlier ones, and a failure after the command buffer exists goes through teardown, the same path
 * that fini uses, so teardown must cope with a context built only in part.
 */
#include "kri/kri_internal.h"

#include "core/log.h"

#include <cstdlib>
#include <cstring>

namespace kri {

namespace embedded {
// Package bytes linked into the program; init_with_backend mounts them when the context has a file
// system.
extern const unsigned char kri_package[];
extern const std::size_t kri_package_size;
extern const unsigned char kri_product_package[];
extern const std::size_t kri_product_package_size;
}  // namespace embedded

namespace {

// These tables are indexed by enum value. The assertions tie each length to the last enumerator,
// so adding one at the end without a name stops the build.
constexpr std::string_view VENDOR_NAMES[] = {"UNKNOWN", "NVIDIA", "AMD", "INTEL", "APPLE"};
constexpr std::string_view CLASS_NAMES[] = {"UNKNOWN", "INTEGRATED", "DISCRETE"};
constexpr std::string_view PLATFORM_NAMES[] = {"UNKNOWN", "DESKTOP", "WORKSTATION",
                                               "MOBILE",  "MOBILE_WORKSTATION", "SERVER"};
static_assert(std::size(VENDOR_NAMES) == usize(Device_Vendor::APPLE) + 1);
static_assert(std::size(CLASS_NAMES) == usize(Device_Class::DISCRETE) + 1);
static_assert(std::size(PLATFORM_NAMES) == usize(Device_Platform::SERVER) + 1);

// One row per pool. The pointer to member says which field of the back end's Object_Sizes gives
// the extra bytes for each element, which lets the table be constant although the sizes are known
// only at run time.
struct Pool_Setup {
    Pool_Kind kind;
    std::string_view name;
    u32 Object_Sizes::*backend_size;  // null: no back-end block
};

// Creation order of the pools, with the back-end block each element carries.
constexpr Pool_Setup POOL_SETUP[] = {
    {Pool_Kind::Texture_1D, "1D texture", &Object_Sizes::texture},
    {Pool_Kind::Texture_2D, "2D texture", &Object_Sizes::texture},
    {Pool_Kind::Texture_3D, "3D texture", &Object_Sizes::texture},
    {Pool_Kind::Texture_CM, "Cubemap texture", &Object_Sizes::texture},
    {Pool_Kind::Timer, "Timer", &Object_Sizes::timer},
    {Pool_Kind::Target, "Target", &Object_Sizes::target},
    {Pool_Kind::Program, "Program", &Object_Sizes::program},
    {Pool_Kind::Recorder, "Recorder", &Object_Sizes::recorder},
    {Pool_Kind::Replayer, "Replayer", &Object_Sizes::replayer},
    {Pool_Kind::Heap, "Heap", &Object_Sizes::heap},
    {Pool_Kind::Promise, "Promise", nullptr},
    {Pool_Kind::Transfer, "Transfer", nullptr},
    {Pool_Kind::Buffer, "Buffer", nullptr},
    {Pool_Kind::Label, "Label", nullptr},
    {Pool_Kind::Analysis, "Analysis", nullptr},
    {Pool_Kind::Stream, "Stream", nullptr},
};
// Catches a missing row, but not a kind listed twice in place of another.
static_assert(std::size(POOL_SETUP) == usize(Pool_Kind::Count));

struct Registry_Entry {
    std::string_view name;
    const Backend *backend;
};

const Registry_Entry *registry() {
    static const Registry_Entry entries[] = {
        {"kri-null", &null_backend},
        {"kri-debug", &debug_backend},
        {"kri-gl", &gl_backend},
    };
    return entries;
}
// registry returns a bare pointer, which carries no length, so this must match the number of
// entries in its array.
constexpr usize REGISTRY_SIZE = 3;

// Joins at most four numbers with dots: digits 535, 54 and 3 with length 3 give "535.54.3".
// Without a known driver the text is empty.
std::string driver_text(const Device &d) {
    std::string out;
    if (!d.has_driver) return out;
    for (i64 i = 0; i < d.driver.length && i < 4; ++i) {
        if (i) out += '.';
        out += std::to_string(d.driver.digits[i]);
    }
    return out;
}

// Makes a texture the size of the window and a target with that texture as its only attachment.
// The context's pointers are set only after both succeed; until then a failure must undo the
// texture here, because teardown finds the pair through those pointers.
bool create_swapchain(Context *ctx, SDL_Window *window) {
    u32 w = 0, h = 0;
    window_size(window, &w, &h);
    Pool *textures = pool_of(ctx, Pool_Kind::Texture_2D);
    auto *texture = pool_new<Texture>(textures);
    if (!texture) return false;
    if (!texture_init(texture, ctx, {w, h, 1}, Texture_Format::RGBA_UNORM8, false, "Swapchain")) {
        // The label is released before the slot, since it is reached through the header stored in
        // that slot.
        destroy_label(&texture->header);
        pool_free(textures, texture);
        return false;
    }
    Pool *targets = pool_of(ctx, Pool_Kind::Target);
    auto *target = pool_new<Target>(targets);
    Target_Attachment attachment{texture, 0, 0, 0};
    if (!target || !target_init(target, ctx, &attachment, 1)) {
        if (target) pool_free(targets, target);
        destroy_label(&texture->header);
        pool_free(textures, texture);
        return false;
    }
    ctx->swapchain_texture = texture;
    ctx->swapchain_target = target;
    return true;
}

// Reserves one heap of BELT_SIZE and lays a single buffer over all of it. On failure the heap
// stays for teardown, which walks the heap pool.
bool create_belt(Context *ctx) {
    ctx->belt_size = BELT_SIZE;
    ctx->belt_heap = heap_init(&ctx->queue, 0, ctx->belt_size);
    if (!ctx->belt_heap) return false;
    u64 offset = 0;
    // Takes the heap's full size from its arena, so that the arena's bookkeeping agrees with the
    // belt covering the heap from offset 0.
    if (!arena_allocate(ctx->belt_heap->arena, ctx->belt_size, &offset)) return false;
    Pool *buffers = pool_of(ctx, Pool_Kind::Buffer);
    auto *belt = pool_new<Buffer>(buffers);
    if (!belt) return false;
    if (!create_label(&belt->header, ctx, Type_Id::Buffer, "Belt", Location::current())) {
        destroy_label(&belt->header);
        pool_free(buffers, belt);
        return false;
    }
    belt->heap = ctx->belt_heap;
    belt->offset = 0;
    belt->allocated = ctx->belt_size;
    belt->requested = ctx->belt_size;
    ctx->belt_buffer = belt;
    ctx->belt_third = 0;
    ctx->belt_cursor = 0;
    return true;
}

// Releases whatever init made, in reverse order; every step tolerates what was never made.
void teardown(Context *ctx) {
    // backend_data is set only after the back end's own init succeeded, so it tells whether there
    // is something to execute on and shut down.
    bool backend_up = ctx->backend_data != nullptr;
    debug_fini(&ctx->debug);
    if (backend_up && ctx->queue.commands.data) {
        // The programs of the shipped techniques go with the other objects below.
        for (auto &[name, t] : ctx->techniques)
            for (auto &c : t.configurations)
                for (auto &p : c.programs) technique_program_fini(p.get(), &ctx->queue);
        // Recorded work and the releases it owes reach the back end first.
        execute(ctx);
        // Marks the promises still in the pool as released once the recorded work has been
        // executed.
        pool_for_each(pool_of(ctx, Pool_Kind::Promise),
                      [](void *p) { static_cast<Promise *>(p)->exchange(PROMISE_RELEASED); });
        if (ctx->belt_buffer) {
            // The belt buffer lies in a heap, so it is destroyed and that work executed before the
            // heaps are queued for destruction.
            destroy_buffer(ctx->belt_buffer);
            ctx->belt_buffer = nullptr;
        }
        execute(ctx);
        pool_for_each(pool_of(ctx, Pool_Kind::Heap), [&](void *slot) {
            auto *heap = static_cast<Heap *>(slot);
            // A heap whose destruction was already requested is skipped, so it is not queued
            // twice.
            if (!heap->header.destroyed) queue_destroy_heap(&ctx->queue, heap);
        });
        execute(ctx);
        // A back end that stopped submitting (its error latched) never saw those Destroy records;
        // its GL objects go with its context, and their records are released here.
        run_deferred_destroys(ctx);
        // Frees what the remaining heap records own on the CPU side, after the last execute, so no
        // command still needs them.
        pool_for_each(pool_of(ctx, Pool_Kind::Heap), [&](void *slot) { heap_fini(ctx, static_cast<Heap *>(slot)); });
    }
    for (Package *p : ctx->packages) package_fini(p);
    ctx->packages.clear();
    ctx->modules.clear();
    ctx->techniques.clear();
    if (ctx->swapchain_target) {
        destroy_label(&ctx->swapchain_target->header);
        pool_free(pool_of(ctx, Pool_Kind::Target), ctx->swapchain_target);
    }
    if (ctx->swapchain_texture) {
        destroy_label(&ctx->swapchain_texture->header);
        pool_free(pool_of(ctx, Pool_Kind::Texture_2D), ctx->swapchain_texture);
    }
    queue_fini(&ctx->queue);
    // Objects the client never destroyed still own their labels and metadata (timers their samples).
    if (pool_of(ctx, Pool_Kind::Timer)->storage)
        pool_for_each(pool_of(ctx, Pool_Kind::Timer), [](void *slot) { delete static_cast<Timer *>(slot)->window; });
    // Heaps and programs are left out of this list because heap_fini and program_fini deal with
    // them separately. The cast to Resource_Header requires the header to be the first member of
    // each kind listed.
    for (Pool_Kind kind : {Pool_Kind::Texture_1D, Pool_Kind::Texture_2D, Pool_Kind::Texture_3D, Pool_Kind::Texture_CM,
                           Pool_Kind::Timer, Pool_Kind::Target, Pool_Kind::Recorder,
                           Pool_Kind::Replayer, Pool_Kind::Buffer}) {
        Pool *pool = pool_of(ctx, kind);
        if (pool->storage)
            pool_for_each(pool, [](void *slot) { destroy_label(static_cast<Resource_Header *>(slot)); });
    }
    if (pool_of(ctx, Pool_Kind::Program)->storage)
        pool_for_each(pool_of(ctx, Pool_Kind::Program), [](void *slot) { program_fini(static_cast<Program *>(slot)); });
    // Pools go only after the loops above, which read the objects stored in them.
    for (Pool &pool : ctx->pools) pool_fini(&pool);
    frame_timer_fini(&ctx->frame_timer);
    for (auto &[key, group] : ctx->label_groups) delete group;
    ctx->label_groups.clear();
    // These strings are released with free, so whoever adds a name must have allocated it with
    // malloc or a relative of it.
    for (char *name : ctx->retired_names) std::free(name);
    ctx->retired_names.clear();
    if (backend_up) {
        // The back end shuts down after the objects that depend on it. Its state came from
        // aligned_alloc in init_with_backend, hence free and not delete.
        ctx->backend.fini(ctx->backend_data);
        std::free(ctx->backend_data);
    }
    staging_heap_gc(&ctx->staging, true);
    ctx->kio = nullptr;
    ctx->kts = nullptr;
    ctx->backend = {};
    // Clearing this pointer makes a repeated teardown skip the back-end steps; the other pointers
    // are reset so none refers to a freed pool.
    ctx->backend_data = nullptr;
    ctx->device = {};
    ctx->api = {};
    ctx->swapchain_target = nullptr;
    ctx->swapchain_texture = nullptr;
    ctx->belt_heap = nullptr;
    ctx->belt_buffer = nullptr;
    ctx->belt_mapping = nullptr;
    ctx->belt_third = 0;
    ctx->belt_cursor = 0;
    ctx->queue = {};
}

}  // namespace

// The value indexes the table directly, so it must be a declared enumerator.
void format_value(std::string &out, Device_Vendor v) { out += VENDOR_NAMES[usize(v)]; }
void format_value(std::string &out, Device_Class v) { out += CLASS_NAMES[usize(v)]; }
void format_value(std::string &out, Device_Platform v) { out += PLATFORM_NAMES[usize(v)]; }

// Fills in platform, and for AMD also the class, from the vendor's model list. A model may be
// listed for several platforms, and portable decides which of them count: on a laptop "mobile" is
// accepted and "desktop" is passed over. False means a list that cannot be parsed or an entry
// without model or platform; a model that is not listed leaves the device unchanged and returns
// true.
bool resolve_device_platform(Device *d, bool portable) {
    // Indexed by Device_Platform. DESKTOP maps to UNKNOWN, so the platform does not settle the
    // class there, while SERVER and WORKSTATION give DISCRETE.
    static constexpr Device_Class CLASS_OF_PLATFORM[] = {Device_Class::UNKNOWN,    Device_Class::UNKNOWN,
                                                         Device_Class::DISCRETE,   Device_Class::INTEGRATED,
                                                         Device_Class::INTEGRATED, Device_Class::DISCRETE};
    std::vector<std::map<std::string, std::string>> entries;
    if (!parse_json5_objects(gpu_model_list(d->vendor), &entries)) return false;
    for (const auto &e : entries) {
        auto model = e.find("model"), platform = e.find("platform");
        if (model == e.end() || platform == e.end()) return false;
        if (model->second != d->model) continue;
        // The first accepted entry wins. If an entry does not suit the machine, the platform stays
        // UNKNOWN and a later entry for the same model can still set it.
        if (d->platform == Device_Platform::UNKNOWN) {
            const std::string &p = platform->second;
            if (!portable && p == "desktop") d->platform = Device_Platform::DESKTOP;
            else if (!portable && p == "workstation") d->platform = Device_Platform::WORKSTATION;
            else if (!portable && p == "server") d->platform = Device_Platform::SERVER;
            else if (portable && p == "mobile") d->platform = Device_Platform::MOBILE;
            else if (portable && p == "mobile workstation") d->platform = Device_Platform::MOBILE_WORKSTATION;
        }
        if (d->device_class == Device_Class::UNKNOWN && d->vendor == Device_Vendor::AMD)
            d->device_class = CLASS_OF_PLATFORM[usize(d->platform)];
    }
    return true;
}

bool init(Context *ctx, std::string_view backend_name, const Init_Descriptor &desc) {
    const Backend *found = nullptr;
    for (usize i = 0; i < REGISTRY_SIZE; ++i)
        if (registry()[i].name == backend_name) found = registry()[i].backend;
    if (!found) {
        core::log_error("Unknown rendering backend: %s", backend_name);
        return false;
    }
    return init_with_backend(ctx, *found, desc);
}

bool init_with_backend(Context *ctx, const Backend &backend, const Init_Descriptor &desc) {
    i64 start = core::now_ns();
    ctx->kio = desc.kio;
    ctx->kts = desc.kts;

    frame_timer_init(&ctx->frame_timer);
    ctx->queue.context = ctx;
    if (!command_buffer_init(&ctx->queue.commands)) return false;
    if (!staging_heap_init(&ctx->staging)) {
        teardown(ctx);
        return false;
    }

    // The back end: its state is sized by the back end and zeroed before its init.
    ctx->backend = backend;
    Object_Sizes sizes = backend.sizes();
    // A back end reporting no state size is refused, because a null backend_data is what marks a
    // back end that is not running.
    if (sizes.state == 0) {
        teardown(ctx);
        return false;
    }
    // Rounds the size up to a multiple of 16, as aligned_alloc requires; 40 bytes become 48.
    void *state = std::aligned_alloc(16, (u64(sizes.state) + 15) & ~u64(15));
    if (!state) {
        teardown(ctx);
        return false;
    }
    std::memset(state, 0, sizes.state);
    if (!backend.init(state, desc)) {
        // The state is freed here because backend_data is still null, so teardown would neither
        // shut the back end down nor free it.
        std::free(state);
        teardown(ctx);
        return false;
    }
    ctx->backend_data = state;
    ctx->device = backend.device(state);
    ctx->api = backend.api(state);

    // Complete what the back end could not tell.
    Device &d = ctx->device;
    // The class is fixed by vendor before the model lookup, which derives a class only for AMD.
    if (d.vendor == Device_Vendor::NVIDIA) d.device_class = Device_Class::DISCRETE;
    if (d.vendor == Device_Vendor::INTEL) d.device_class = Device_Class::INTEGRATED;
    ctx->portable = machine_is_portable();
    if (!d.model.empty() && d.vendor != Device_Vendor::UNKNOWN && !resolve_device_platform(&d, ctx->portable)) {
        teardown(ctx);
        return false;
    }
    // Missing details are logged but do not stop initialization; only an unreadable model list
    // does.
    if (d.vendor == Device_Vendor::UNKNOWN) core::log_error("Could not determine GPU vendor");
    if (d.model.empty()) core::log_error("Could not determine GPU model");
    if (d.platform == Device_Platform::UNKNOWN) core::log_error("Could not determine GPU platform");
    if (!d.has_driver) core::log_error("Could not determine GPU driver");
    core::log_info("Rendering using [%s] [%v.%v] on [%s] [%v] [%v] [%v] driver [%s]", ctx->api.name, ctx->api.major,
                   ctx->api.minor, d.device_class, d.platform, d.vendor, d.model, driver_text(d));

    for (const Pool_Setup &row : POOL_SETUP) {
        // An element is the core object plus the back end's block, and core_size is passed as well
        // so that the pool knows where the two meet. Rows with a null member pointer get no extra
        // bytes.
        u32 core_size = pool_core_size(row.kind);
        u32 extra = row.backend_size ? sizes.*row.backend_size : 0;
        if (!pool_init(pool_of(ctx, row.kind), core_size + extra, pool_capacity(row.kind), row.name, core_size)) {
            teardown(ctx);
            return false;
        }
    }
    // Both take slots from the pools created just above. The order inside the condition matters
    // too: the belt is not attempted if the swapchain fails.
    if (!create_swapchain(ctx, desc.window) || !create_belt(ctx)) {
        teardown(ctx);
        return false;
    }
    // The back end makes the belt heap now, so its mapping exists from the first frame.
    if (!queue_submit(&ctx->queue)) {
        teardown(ctx);
        return false;
    }
    // The hook is optional; a back end without it leaves the mapping null.
    ctx->belt_mapping = backend.belt_mapping ? backend.belt_mapping(state) : nullptr;

    // The packages shipped with the program load on the task pool; their symbols then move into
    // the context's tables. They are mounted in the context's file system, so a context made
    // without one has none, and no debug views.
    if (ctx->kio && (!add_package_from_mount(ctx, "kri", {embedded::kri_package, embedded::kri_package_size}) ||
                     !add_package_from_mount(ctx, "kri-product",
                                             {embedded::kri_product_package, embedded::kri_product_package_size}))) {
        teardown(ctx);
        return false;
    }
    load_packages(ctx);
    // Compiling waits until load_packages has returned, because a technique may use modules from a
    // different package and they are looked up in the context's shared table.
    for (auto &[name, technique] : ctx->techniques) {
        if (!technique_compile(&technique, ctx->modules)) {
            teardown(ctx);
            return false;
        }
    }
    if (ctx->kio && !debug_init(&ctx->debug, ctx)) {
        teardown(ctx);
        return false;
    }

    core::log_debug("Initialized KRI in %v", core::Duration{core::now_ns() - start});
    return true;
}

void fini(Context *ctx) { teardown(ctx); }

}  // namespace kri
