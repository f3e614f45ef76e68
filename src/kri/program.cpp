/*
 * Builds programs from technique data, packs their uniforms into shared slots and carries changed
 * values to the back end. technique_program_evaluate_unlocked drives the build: one call creates
 * the program and queues its initialization, and later calls poll a promise until the program can
 * be handed out. uniform_write then changes bytes in a slot and sets its dirty bit; recording a
 * draw or dispatch copies the dirty slots behind the command and clears the bits. Writes and
 * recordings on one program share that instance state, and no lock is taken here.
 */
#include "kri/kri_internal.h"

#include <algorithm>
#include <cstring>

namespace kri {

namespace {

constexpr u8 O = VALUE_OPAQUE, P = VALUE_PACKABLE, S = VALUE_SIGNED, C = VALUE_SCALAR, M = VALUE_MATRIX;

// Indexed by Value_Kind, so the rows must stand in the order of the enum. Sizes count components
// without padding: mat3x3 is 9 * 32 = 288 bits. Kinds of 128 bits or more lack the packable flag
// because they would leave no room in a 128-bit slot.
constexpr Value_Kind_Info VALUE_KINDS[] = {
    {"sampler1D", 32, O | C},   {"sampler2D", 32, O | C}, {"sampler3D", 32, O | C}, {"samplerCube", 32, O | C},
    {"image1D", 32, O | C},     {"image2D", 32, O | C},   {"image3D", 32, O | C},   {"imageCube", 32, O | C},
    {"int", 32, P | S | C},     {"uint", 32, P | C},      {"float", 32, P | S | C}, {"ivec2", 64, P | S},
    {"ivec3", 96, P | S},       {"ivec4", 128, S},        {"uvec2", 64, P},         {"uvec3", 96, P},
    {"uvec4", 128, 0},          {"vec2", 64, P | S},      {"vec3", 96, P | S},      {"vec4", 128, S},
    {"mat2x2", 128, M},         {"mat3x3", 288, M},       {"mat4x4", 512, M},       {"mat2x3", 192, M},
    {"mat3x2", 192, M},         {"mat2x4", 256, M},       {"mat4x2", 256, M},       {"mat3x4", 384, M},
    {"mat4x3", 384, M},         {"bool", 1, P | C},
};
// Catches a missing or extra row, but not two rows that have changed places.
static_assert(std::size(VALUE_KINDS) == usize(Value_Kind::Count));

// Bits run from 0 to 127 over two words: bit 70 is bit 6 of mask[1].
bool mask_bit(const u64 mask[2], u64 bit) { return (mask[bit / 64] >> (bit % 64)) & 1; }
void set_mask_bit(u64 mask[2], u64 bit) { mask[bit / 64] |= u64(1) << (bit % 64); }

// Where a value of `bits` bits at bit `offset` lives: a bool is one bit of a 32-bit word, any
// other value starts on a word.
void store_value(u8 *slot, i64 offset, Value_Kind kind, const void *bytes) {
    if (kind == Value_Kind::BOOL) {
        u32 word = 0, flag = 0;
        // The word is read, changed and written back, so that the bools sharing it keep their
        // values. Offset 65 is bit 1 of the word at byte 8.
        std::memcpy(&word, slot + 4 * (offset / 32), 4);
        // The source of a bool is a full four-byte flag, and any nonzero value sets the bit.
        std::memcpy(&flag, bytes, 4);
        u32 bit = u32(1) << (offset % 32);
        word = flag ? (word | bit) : (word & ~bit);
        std::memcpy(slot + 4 * (offset / 32), &word, 4);
        return;
    }
    std::memcpy(slot + offset / 8, bytes, value_size(kind));
}

// Called when a build has completed and when the technique program ends. A finished program has
// its own copies, and `current` keeps evaluate from building again out of the emptied data.
void free_build_data(Technique_Program *tp) {
    tp->uniforms = {};
    tp->storage_buffers = {};
    for (Shader &s : tp->shaders) {
        shader_fini(&s);
        s = {};
    }
}

// Starts a build and leaves it pending. On failure it returns null without touching `pending` or
// `failed`, so the next evaluate call tries again.
Program *create_program(Technique_Program *tp, Queue *queue) {
    Context *ctx = queue->context;
    Pool *programs = pool_of(ctx, Pool_Kind::Program);
    auto *program = pool_new<Program>(programs);
    if (!program) return nullptr;
    Promise *flag = promise_create(ctx);
    if (!flag) {
        pool_free(programs, program);
        return nullptr;
    }
    if (!create_label(&program->header, ctx, Type_Id::Program, tp->label, Location::current())) {
        // program_fini would destroy a label that was not created, so this path runs the
        // destructor directly.
        program->~Program();
        pool_free(programs, program);
        pool_free(pool_of(ctx, Pool_Kind::Promise), flag);
        return nullptr;
    }

    // Shaders, uniforms and storage buffers, copied from the build.
    for (int i = 0; i < 2; ++i) {
        const Shader &from = tp->shaders[i];
        (void)shader_init(&program->shaders[i], from.kind, from.source, from.inputs, from.outputs,
                          from.has_local_size ? from.local_size : nullptr, from.features);
        program->features |= from.features;
    }
    for (const Technique_Program_Uniform &u : tp->uniforms) {
        Uniform uniform;
        // A pointer back into the program itself, valid only while the program stays at this
        // address.
        uniform.instance = &program->instance;
        uniform.name = u.definition.name;
        // Inactive uniforms are added too, marked -1, so that positions here match tp->uniforms
        // and definition.index can be used on this vector below. The 0 is a placeholder until
        // packing picks the slot.
        uniform.slot = u.inactive ? -1 : 0;
        uniform.type = u.definition.type;
        program->instance.uniforms.push_back(std::move(uniform));
    }
    for (usize i = 0; i < tp->storage_buffers.size(); ++i) {
        const Technique_Buffer &d = tp->storage_buffers[i].definition;
        program->storage_buffers.push_back({d.name, d.type.kind, d.type.length, i64(i)});
    }

    // Packing writes slot and offset into the instance's uniforms, so it has to run after the list
    // is complete and before initial values are stored.
    std::vector<Uniform_Type> slot_types = pack_uniform_slots(&program->instance.uniforms);
    program->instance.slots.resize(slot_types.size());
    for (usize s = 0; s < slot_types.size() && s < 128; ++s) {
        program->instance.slots[s].type = slot_types[s];
        set_mask_bit(program->instance.live, s);
    }
    if (program->shaders[0].kind == Shader_Kind::COMPUTE) {
        program->is_compute = true;
        program->has_local_size = program->shaders[0].has_local_size;
        std::memcpy(program->local_size, program->shaders[0].local_size, sizeof program->local_size);
    }

    // From here a failure has a label and copied shaders to undo, which program_fini does before
    // the slot goes back to the pool.
    if (!record_initialize(queue, {program, Resource_Tag::Program}, flag, Location::current())) {
        program_fini(program);
        pool_free(programs, program);
        pool_free(pool_of(ctx, Pool_Kind::Promise), flag);
        return nullptr;
    }

    // Initial values go out with the first draw or dispatch.
    bool any_active = false, stored = false;
    for (const Technique_Program_Uniform &u : tp->uniforms) {
        if (u.inactive) continue;
        any_active = true;
        if (!u.definition.has_initial) continue;
        const Uniform &uniform = program->instance.uniforms[u.definition.index];
        u32 payload = 0;
        std::memcpy(&payload, &u.definition.initial, 4);
        // store_value reads four bytes for a bool, so the flag is widened to a whole 0 or 1.
        if (u.definition.initial.tag == Uniform_Value::Tag::Bool) payload = u.definition.initial.b ? 1 : 0;
        store_value(program->instance.slots[uniform.slot].value, uniform.offset, uniform.type.kind, &payload);
        set_mask_bit(program->instance.dirty, u64(uniform.slot));
        stored = true;
    }
    // A program with active uniforms but no initial values keeps its count unchanged until
    // uniform_write raises it. With no active uniform there is nothing to wait for, so it counts
    // as written at once.
    if (stored || !any_active) program->write_count += 1;

    tp->pending = program;
    tp->completion = flag;
    tp->failed = false;
    return program;
}

}  // namespace

const Value_Kind_Info &value_kind_info(Value_Kind kind) { return VALUE_KINDS[usize(kind)]; }

// 64-bit FNV-1a: the byte is mixed in before the multiplication, and the product wraps modulo
// 2^64.
u64 fnv1a(std::string_view text) {
    u64 h = 14695981039346656037ull;
    for (char c : text) {
        h ^= u8(c);
        h *= 1099511628211ull;
    }
    return h;
}

// Open addressing with linear probing: a name whose home slot is 14 tries 14, then 15, and so on,
// wrapping at the table size. Names are not compared, so a duplicate takes a second slot. Returns
// false when the table is full.
bool shader_table_insert(Shader_Table *table, const Shader_Entry &entry) {
    u32 home = u32(fnv1a(entry.name) & 15);
    for (u32 probe = 0; probe < SHADER_TABLE_SIZE; ++probe) {
        u32 slot = (home + probe) % SHADER_TABLE_SIZE;
        if (table->occupied & (1u << slot)) continue;
        table->entries[slot] = entry;
        table->occupied |= u16(1u << slot);
        table->count += 1;
        return true;
    }
    return false;
}

const Shader_Entry *shader_table_find(const Shader_Table &table, std::string_view name) {
    u32 home = u32(fnv1a(name) & 15);
    for (u32 probe = 0; probe < SHADER_TABLE_SIZE; ++probe) {
        u32 slot = (home + probe) % SHADER_TABLE_SIZE;
        // An empty slot ends the search, because insert would have used it for this name. This
        // holds as long as single entries are not removed from a table.
        if (!(table.occupied & (1u << slot))) return nullptr;
        if (table.entries[slot].name == name) return &table.entries[slot];
    }
    return nullptr;
}

// Adds to the shader's tables rather than replacing them, so they should be empty on entry. A null
// local_size means the shader declares none. Returns false if an entry found no room.
bool shader_init(Shader *shader, Shader_Kind kind, std::string_view source, const Shader_Table &inputs,
                 const Shader_Table &outputs, const u32 *local_size, u32 features) {
    shader->kind = kind;
    shader->source = source;
    shader->has_local_size = local_size != nullptr;
    if (local_size) std::memcpy(shader->local_size, local_size, sizeof shader->local_size);
    shader->features = features;
    bool ok = true;
    for (u32 i = 0; i < SHADER_TABLE_SIZE; ++i) {
        // The insert stands before `&& ok` so that it still runs after an earlier failure.
        if (inputs.occupied & (1u << i)) ok = shader_table_insert(&shader->inputs, inputs.entries[i]) && ok;
        if (outputs.occupied & (1u << i)) ok = shader_table_insert(&shader->outputs, outputs.entries[i]) && ok;
    }
    return ok;
}

void shader_fini(Shader *shader) {
    shader->source = {};
    shader->inputs = {};
    shader->outputs = {};
}

// First fit, largest first. For a vec3, vec2, float and bool: the vec3 opens slot 0, the vec2 does
// not fit behind it (96 + 64 > 128) and opens slot 1, the float fills slot 0 to 128, and the bool
// lands in slot 1 at offset 64. Slot 1 then uses 65 bits and shrinks from uvec4 to uvec3.
std::vector<Uniform_Type> pack_uniform_slots(std::vector<Uniform> *uniforms) {
    std::vector<Uniform *> order;
    for (Uniform &u : *uniforms) order.push_back(&u);
    // Descending size puts bools last, which keeps the other offsets on 32-bit word boundaries as
    // store_value requires. The stable sort keeps declaration order among equal sizes, so the same
    // list gives the same layout.
    std::stable_sort(order.begin(), order.end(), [](const Uniform *a, const Uniform *b) {
        return value_kind_info(a->type.kind).bits > value_kind_info(b->type.kind).bits;
    });

    std::vector<Uniform_Type> slots;
    std::vector<i64> used;
    auto allocate = [&](Uniform_Type type) {
        type.nopack = false;
        slots.push_back(type);
        used.push_back(0);
        return i64(slots.size() - 1);
    };
    for (Uniform *u : order) {
        if (u->slot == -1) continue;
        const Value_Kind_Info &info = value_kind_info(u->type.kind);
        u->offset = 0;
        if (!(info.flags & VALUE_PACKABLE) || (info.flags & VALUE_OPAQUE) || u->type.nopack) {
            u->slot = allocate(u->type);
            // Marking the slot full keeps later uniforms out of it and makes the shrinking pass
            // leave its kind alone.
            used[u->slot] = info.bits;
            continue;
        }
        i64 found = -1;
        for (usize s = 0; s < slots.size() && found < 0; ++s) {
            if (used[s] + info.bits <= value_kind_info(slots[s].kind).bits) found = i64(s);
        }
        if (found < 0) {
            Uniform_Type wide;
            wide.kind = Value_Kind::UVEC4;
            found = allocate(wide);
        }
        u->slot = found;
        u->offset = used[found];
        used[found] += info.bits;
    }

    // A packed slot shrinks to the smallest unsigned kind that holds what it uses.
    for (usize s = 0; s < slots.size(); ++s) {
        i64 chosen_bits = value_kind_info(slots[s].kind).bits;
        // chosen_bits falls with each better match, so the scan ends on the smallest kind that
        // fits. Signed kinds are passed over, and a slot holding a single packed bool ends as a
        // bool.
        if (used[s] >= chosen_bits) continue;
        Value_Kind chosen = slots[s].kind;
        for (usize k = 0; k < usize(Value_Kind::Count); ++k) {
            const Value_Kind_Info &info = VALUE_KINDS[k];
            if (info.flags & (VALUE_OPAQUE | VALUE_SIGNED | VALUE_MATRIX)) continue;
            if (info.bits < used[s] || info.bits > chosen_bits) continue;
            chosen = Value_Kind(k);
            chosen_bits = info.bits;
        }
        slots[s].kind = chosen;
    }
    return slots;
}

// Builds a label such as "name [a, b]"; without values the brackets stay empty.
void technique_program_init(Technique_Program *program, const Technique_Configuration &configuration,
                            const Value_Map &values, const Technique &technique) {
    program->name = technique.name;
    program->label = technique.name + " [";
    bool first = true;
    for (const std::string &name : evaluate_values(configuration, values)) {
        if (!first) program->label += ", ";
        program->label += name;
        first = false;
    }
    program->label += "]";
}

void technique_program_fini(Technique_Program *program, Queue *queue) {
    free_build_data(program);
    if (program->current) queue_destroy_program(queue, program->current);
    if (program->pending) queue_destroy_program(queue, program->pending);
    program->current = program->pending = nullptr;
    program->completion = nullptr;
    program->name = {};
    program->label = {};
}

// Returns the program once its build has completed and null until then, including on the call that
// starts the build. A failed build sets `failed`, which stops further attempts.
Program *technique_program_evaluate_unlocked(Technique_Program *tp, Queue *queue) {
    if (tp->completion) {
        // A failed exchange overwrites its expected value, so the two attempts need separate
        // variables. While the promise is still pending neither matches and the state stays as it
        // is.
        u8 failed = PROMISE_FAILED, done = PROMISE_COMPLETED;
        u8 outcome = 0;
        if (tp->completion->compare_exchange_strong(failed, PROMISE_RELEASED)) {
            outcome = PROMISE_FAILED;
        } else if (tp->completion->compare_exchange_strong(done, PROMISE_RELEASED)) {
            outcome = PROMISE_COMPLETED;
        }
        if (outcome == PROMISE_FAILED) {
            queue_destroy_program(queue, tp->pending);
            tp->pending = nullptr;
            // Once released, the promise can be freed by retire_promises, so the pointer must be
            // dropped here.
            tp->completion = nullptr;
            tp->failed = true;
        } else if (outcome == PROMISE_COMPLETED) {
            tp->current = tp->pending;
            tp->pending = nullptr;
            tp->completion = nullptr;
            free_build_data(tp);
        }
    }
    if (tp->current) return tp->current;
    if (!tp->failed && !tp->pending) (void)create_program(tp, queue);
    return nullptr;
}

// Ends the object but leaves its memory to the caller, who must return the slot to the pool.
void program_fini(Program *program) {
    destroy_label(&program->header);
    for (Shader &s : program->shaders) shader_fini(&s);
    program->~Program();
}

// Queues the destruction; the object stays allocated until run_deferred_destroys, so that the
// record can still refer to it.
void queue_destroy_program(Queue *queue, Program *program, Location loc) {
    record_destroy(queue, {program, Resource_Tag::Program}, loc);
    program->header.destroyed = 1;
    queue->destroy_programs.push_back(program);
}

// Returns false for an inactive uniform, which has no storage. The dirty bit covers the whole
// slot, so neighbours packed into it are sent again too.
bool uniform_write(Program *program, const Uniform &uniform, const void *bytes) {
    if (uniform.slot < 0) return false;
    store_value(program->instance.slots[uniform.slot].value, uniform.offset, uniform.type.kind, bytes);
    set_mask_bit(program->instance.dirty, u64(uniform.slot));
    program->write_count += 1;
    return true;
}

const Uniform *program_find_uniform(const Program &program, std::string_view name) {
    for (const Uniform &u : program.instance.uniforms) {
        if (u.name == name) return &u;
    }
    return nullptr;
}

// Must visit the same slots as take_dirty_slots, since the result sizes the buffer that function
// fills.
u64 slot_values_size(const Program &program, const u64 mask[2]) {
    u64 size = 0;
    for (usize s = 0; s < program.instance.slots.size() && s < 128; ++s) {
        if (mask_bit(mask, s)) size += value_size(program.instance.slots[s].type.kind);
    }
    return size;
}

// Values are laid end to end in slot order, without gaps for clean slots: if 1 and 4 are dirty,
// slot 4 follows slot 1 directly. The mask tells the reader which slots they are.
void take_dirty_slots(Program *program, u64 mask[2], u8 *out) {
    Program_Instance &in = program->instance;
    mask[0] = in.dirty[0];
    mask[1] = in.dirty[1];
    for (usize s = 0; s < in.slots.size() && s < 128; ++s) {
        if (!mask_bit(mask, s)) continue;
        u64 size = value_size(in.slots[s].type.kind);
        std::memcpy(out, in.slots[s].value, size);
        out += size;
    }
    in.dirty[0] = in.dirty[1] = 0;
}

namespace {

// A record of a ready program with the values of its dirty slots after its payload.
template <class Record, class Make>
Record *record_with_values(Context *ctx, Program *program, Make make) {
    Record *c = make(slot_values_size(*program, program->instance.dirty));
    // Nothing has been taken yet, so the dirty bits survive a failed allocation and the values go
    // out with a later record.
    if (!c) return nullptr;
    c->head.program = program;
    take_dirty_slots(program, c->head.uniform_mask, reinterpret_cast<u8 *>(c + 1));
    program->use_count += 1;
    return c;
}

}  // namespace

Cmd_Dispatch *queue_dispatch_program(Context *ctx, Program *program, Location loc) {
    return record_with_values<Cmd_Dispatch>(ctx, program, [&](u64 v) { return queue_dispatch(ctx, v, loc); });
}
Cmd_Dispatch_Indirect *queue_dispatch_indirect_program(Context *ctx, Program *program, Location loc) {
    return record_with_values<Cmd_Dispatch_Indirect>(ctx, program,
                                                     [&](u64 v) { return queue_dispatch_indirect(ctx, v, loc); });
}
Cmd_Draw *queue_draw_program(Context *ctx, Program *program, Location loc) {
    return record_with_values<Cmd_Draw>(ctx, program, [&](u64 v) { return queue_draw(ctx, v, loc); });
}
Cmd_Draw_Indirect *queue_draw_indirect_program(Context *ctx, Program *program, Location loc) {
    return record_with_values<Cmd_Draw_Indirect>(ctx, program, [&](u64 v) { return queue_draw_indirect(ctx, v, loc); });
}

}  // namespace kri
