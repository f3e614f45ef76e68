/*
 * Builds the programs of a technique and finds them again by key. technique_compile walks the
 * configurations with one shared value map, in which only the name of the current configuration is
 * true. compile_configuration then chooses the value settings by kind, and build_program turns
 * each setting into shaders plus tables of uniforms and storage buffers. The order in which
 * programs are appended matters, because technique_configuration_find_program uses the key as an
 * index for variants and searches the parallel key list for permutations.
 */
#include "kri/kri_internal.h"

#include "core/log.h"

namespace kri {

namespace {

constexpr std::string_view SHADER_KIND_NAMES[] = {"NONE", "VERTEX", "FRAGMENT", "COMPUTE"};

// A predicate that cannot be evaluated is logged and counts as false.
bool predicate_holds(std::string_view predicate, const Value_Map &values) {
    Predicate_Error error = Predicate_Error::NONE;
    bool on = evaluate_predicate(predicate, values, &error);
    // An undeclared identifier is not treated as a failure: the evaluator's result is used and
    // nothing is logged.
    if (error == Predicate_Error::NONE || error == Predicate_Error::UNDECLARED_IDENTIFIER) return on;
    std::string name;
    format_value(name, error);
    core::log_error("Failed to evaluate predicate: %q %s", predicate, name);
    return false;
}

// The active inputs or outputs of a section. False when a 17th one is active and the
// configuration's kind does not allow leaving it out.
bool fill_table(const Shader_Section &section, bool inputs, const Value_Map &values, bool drop_extra,
                Shader_Table *table) {
    i64 index = 0;
    for (const Shader_InOut &io : section.inouts) {
        if (io.input != inputs) continue;
        // The position counts each declaration of this direction, active or not, so switching one
        // off does not move the others. With three inputs and the second inactive, the remaining
        // two keep positions 0 and 2.
        i64 position = index++;
        if (!predicate_holds(io.predicate, values)) continue;
        Shader_Entry entry{io.name, io.type.kind, io.type.has_interpolant, io.type.interpolant, position};
        if (!shader_table_insert(table, entry) && !drop_extra) return false;
    }
    return true;
}

// One program with the value map as it stands; appended to the configuration on success.
bool build_program(Technique *technique, Technique_Configuration *configuration, const Value_Map &values,
                   const Module_Table &modules, std::shared_ptr<Technique_Program> *out) {
    auto tp = std::make_shared<Technique_Program>();
    technique_program_init(tp.get(), *configuration, values, *technique);
    std::vector<std::string> active = evaluate_values(*configuration, values);
    // Only a GENERAL configuration may go on without the entries that do not fit; for the other
    // kinds the build fails.
    bool drop_extra = configuration->kind == Configuration_Kind::GENERAL;

    std::string text;
    for (u32 k = u32(Shader_Kind::VERTEX); k <= u32(Shader_Kind::COMPUTE); ++k) {
        const Shader_Section &section = technique->sections[k];
        if (section.kind == Shader_Kind::NONE) continue;
        // One string serves all sections, so it is cleared before each.
        text.clear();
        text += "#define QWZ_SHADER_";
        text += SHADER_KIND_NAMES[k];
        text += " 1\n";
        for (const std::string &name : active) text += "#define " + name + "\n";
        // The line count passed on is that of the prelude just written: one line for the shader
        // kind and one per active name. With two active names it is 3.
        if (!resolve_source(section, values, modules, 1 + i64(active.size()), &text)) return false;
        // A program has two shader slots, and a kind may appear only once. The first free slot is
        // chosen below, so slot 0 fills before slot 1.
        if (tp->shaders[0].kind == section.kind || tp->shaders[1].kind == section.kind) return false;

        Shader_Table inputs, outputs;
        if (!fill_table(section, true, values, drop_extra, &inputs)) return false;
        if (!fill_table(section, false, values, drop_extra, &outputs)) return false;
        Shader &slot = tp->shaders[tp->shaders[0].kind == Shader_Kind::NONE ? 0 : 1];
        (void)shader_init(&slot, section.kind, text, inputs, outputs,
                          section.has_local_size ? section.local_size : nullptr, section.features);
    }

    tp->uniforms.resize(technique->uniforms.size());
    for (const Technique_Uniform &u : technique->uniforms) {
        // Entries are placed by declared index, not by order of visit, and inactive ones keep
        // their place with the flag set. A uniform therefore has the same index in each program of
        // the technique. The indices must be below the number of declarations.
        tp->uniforms[u.index] = {u, !predicate_holds(u.predicate, values)};
    }
    tp->storage_buffers.resize(technique->buffers.size());
    for (const Technique_Buffer &b : technique->buffers) {
        tp->storage_buffers[b.index] = {b, !predicate_holds(b.predicate, values)};
    }
    *out = std::move(tp);
    return true;
}

// Value j is bit j % 64 of word j / 64, so value 70 is bit 6 of words[1]. Values from 128 on have
// no bit and are set to false.
void set_values(const Technique_Configuration &configuration, Value_Map *values, const Permutation_Key &mask) {
    for (usize j = 0; j < configuration.values.size(); ++j) {
        bool on = j < 128 && ((mask.words[j / 64] >> (j % 64)) & 1);
        (*values)[configuration.values[j]] = on;
    }
}

// Adds one to a 128-bit number held in two words. When words[0] wraps to 0, the carry goes into
// words[1]; false means that the whole number wrapped.
bool next_mask(Permutation_Key *key) {
    if (++key->words[0] != 0) return true;
    return ++key->words[1] != 0;
}

bool compile_configuration(Technique *technique, Technique_Configuration *configuration, Value_Map *values,
                           const Module_Table &modules) {
    std::shared_ptr<Technique_Program> program;
    switch (configuration->kind) {
    case Configuration_Kind::GENERAL:
        if (!build_program(technique, configuration, *values, modules, &program)) return false;
        configuration->programs.push_back(std::move(program));
        return true;
    case Configuration_Kind::VARIANT:
        // The map is shared between configurations and may still hold true values from an earlier
        // one, so all are cleared first. Each program then has exactly one of these values on. For
        // values A and B the result is program 0 with A and program 1 with B.
        for (const std::string &v : configuration->values) (*values)[v] = false;
        for (const std::string &v : configuration->values) {
            (*values)[v] = true;
            bool ok = build_program(technique, configuration, *values, modules, &program);
            (*values)[v] = false;
            if (!ok) return false;
            configuration->programs.push_back(std::move(program));
        }
        return true;
    case Configuration_Kind::PERMUTE: {
        // Masks from 0 to 2^n - 1; the values keep the last mask's settings afterwards.
        usize n = configuration->values.size();
        Permutation_Key mask, end;
        // Shifting a 64-bit value by 64 or more is undefined, hence the three cases. For n = 3 the
        // last mask is 7, giving eight programs; for n = 70, words[0] is full and words[1] is 63.
        // With n = 0 the last mask is 0 and a single program is built.
        if (n >= 128) {
            end.words[0] = end.words[1] = ~u64(0);
        } else if (n >= 64) {
            end.words[1] = (u64(1) << (n - 64)) - 1;
            end.words[0] = ~u64(0);
        } else {
            end.words[0] = (u64(1) << n) - 1;
        }
        while (true) {
            set_values(*configuration, values, mask);
            if (!build_program(technique, configuration, *values, modules, &program)) return false;
            // Keys and programs grow together, so keys[i] belongs to programs[i]; the lookup
            // depends on it.
            configuration->keys.push_back(mask);
            configuration->programs.push_back(std::move(program));
            // The comparison comes before the increment, so the program for the last mask is built
            // too.
            if (mask == end || !next_mask(&mask)) return true;
        }
    }
    }
    return false;
}

}  // namespace

bool technique_compile(Technique *technique, const Module_Table &modules) {
    if (technique->configurations.empty()) return false;
    // Every declaration has a place in each program's tables, or the technique is refused.
    if (technique->uniforms.size() > MAX_PROGRAM_UNIFORMS || technique->buffers.size() > MAX_PROGRAM_BUFFERS) {
        core::log_error("Technique %q declares %d uniforms and %d storage buffers; a program holds at most %d and %d",
                        technique->name, technique->uniforms.size(), technique->buffers.size(),
                        MAX_PROGRAM_UNIFORMS, MAX_PROGRAM_BUFFERS);
        return false;
    }
    Value_Map values;
    // All names are declared as false up front, so a predicate can refer to a configuration that
    // is not the current one.
    for (const Technique_Configuration &c : technique->configurations) values[c.name] = false;
    for (Technique_Configuration &c : technique->configurations) {
        values[c.name] = true;
        bool ok = compile_configuration(technique, &c, &values, modules);
        values[c.name] = false;
        // The first failure ends the compile; programs already appended to earlier configurations
        // stay there.
        if (!ok) return false;
    }
    return true;
}

// The meaning of the key depends on the kind. GENERAL accepts only the zero key, VARIANT takes
// words[0] as the index of the value, so key 1 is the second value's program, and PERMUTE compares
// whole masks one by one. A key without a program gives null. The configuration keeps ownership of
// the result.
Technique_Program *technique_configuration_find_program(const Technique_Configuration &configuration,
                                                         Permutation_Key key) {
    const auto &programs = configuration.programs;
    switch (configuration.kind) {
    case Configuration_Kind::GENERAL:
        return key == Permutation_Key{} && !programs.empty() ? programs.front().get() : nullptr;
    case Configuration_Kind::VARIANT:
        return key.words[1] == 0 && key.words[0] < programs.size() ? programs[key.words[0]].get() : nullptr;
    case Configuration_Kind::PERMUTE:
        for (usize i = 0; i < configuration.keys.size() && i < programs.size(); ++i) {
            if (configuration.keys[i] == key) return programs[i].get();
        }
        return nullptr;
    }
    return nullptr;
}

}  // namespace kri
