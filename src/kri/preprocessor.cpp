// The shader preprocessor: annotation lines ("#pragma QWZ keyword arguments [when predicate]
// [// comment]") are executed against a module or a technique, kept in the output as comments,
// and everything else is copied through. The first error rejects the whole file.
#include "kri/kri_internal.h"

#include "core/log.h"

#include <algorithm>

namespace kri {

namespace {

enum class Directive : u8 {
    NAME,
    SHADER,
    IMPORT,
    UNIFORM,
    INITIAL,
    NOPACK,
    BUFFER,
    SPECIALIZE,
    CONFIGURATION,
    INPUT,
    OUTPUT,
    REPEAT,
    LOCAL_SIZE,
    FEATURE = 14,  // 13 is not assigned
};

// PREDICATE allows a "when" clause; the other bits name the places where a directive may stand.
// run_pragma works out the one place bit that applies to the current position and tests it against
// the row.
enum Directive_Flag : u8 {
    PREDICATE = 1u << 0,
    TECHNIQUE = 1u << 1,
    MODULE = 1u << 2,
    VERTEX = 1u << 3,
    FRAGMENT = 1u << 4,
    COMPUTE = 1u << 5,
};

// The argument count leaves out the keyword and whatever follows "when". run_pragma enforces it,
// and the cases in run_directive index their arguments without checking again, so a wrong count
// here would lead to reads past the end.
struct Directive_Info {
    Directive id;
    std::string_view keyword;
    usize arguments;
    u8 flags;
};

constexpr u8 SECTIONS = VERTEX | FRAGMENT | COMPUTE;
constexpr Directive_Info DIRECTIVES[] = {
    {Directive::NAME, "name", 1, TECHNIQUE | MODULE},
    {Directive::SHADER, "shader", 1, TECHNIQUE},
    {Directive::IMPORT, "import", 1, PREDICATE | MODULE | SECTIONS},
    {Directive::UNIFORM, "uniform", 2, PREDICATE | TECHNIQUE},
    {Directive::INITIAL, "initial", 2, TECHNIQUE},
    {Directive::NOPACK, "nopack", 1, TECHNIQUE},
    {Directive::BUFFER, "buffer", 2, PREDICATE | TECHNIQUE},
    {Directive::SPECIALIZE, "specialize", 2, TECHNIQUE},
    {Directive::CONFIGURATION, "configuration", 2, TECHNIQUE},
    {Directive::INPUT, "input", 2, PREDICATE | VERTEX | FRAGMENT},
    {Directive::OUTPUT, "output", 2, PREDICATE | VERTEX | FRAGMENT},
    {Directive::REPEAT, "repeat", 2, SECTIONS},
    {Directive::LOCAL_SIZE, "local_size", 3, COMPUTE},
    {Directive::FEATURE, "feature", 1, SECTIONS},
};

struct Feature_Name {
    std::string_view name;
    Shader_Feature feature;
};
constexpr Feature_Name FEATURES[] = {
    {"subgroup_basic", Shader_Feature::SUBGROUP_BASIC},   {"subgroup_vote", Shader_Feature::SUBGROUP_VOTE},
    {"subgroup_ballot", Shader_Feature::SUBGROUP_BALLOT}, {"subgroup_arithmetic", Shader_Feature::SUBGROUP_ARITHMETIC},
    {"subgroup_shuffle", Shader_Feature::SUBGROUP_SHUFFLE}, {"half_float", Shader_Feature::HALF_FLOAT},
};

// Barriers and half-float conversions go through the prelude's macros and helpers instead.
constexpr std::string_view FORBIDDEN[] = {
    "barrier()",           "groupMemoryBarrier()", "memoryBarrier()", "memoryBarrierBuffer()",
    "memoryBarrierImage()", "memoryBarrierShared()", " float16_t(",    " f16vec2(",
    " f16vec3(",           " f16vec4(",
};

// Length in bytes of a Unicode White_Space character at text[i], 0 when there is none.
usize space_at(std::string_view t, usize i) {
    // Bytes past the end read as 0, which matches no sequence below, so a character cut off at the
    // end of the text is not taken for white space.
    auto b = [&](usize k) { return i + k < t.size() ? u8(t[i + k]) : u8(0); };
    u8 c = b(0);
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    // U+0085 and U+00A0. The lead bytes tested here and below cannot be UTF-8 continuation bytes,
    // so callers may step through a word byte by byte without finding a false match inside a
    // longer character.
    if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
        return 3;  // U+2000..200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Runs of white space count as one separator, so no field is empty, and blank text gives an empty
// list. The fields are views into the given text and hold good only as long as it does.
std::vector<std::string_view> split_fields(std::string_view t) {
    std::vector<std::string_view> out;
    usize i = 0;
    while (i < t.size()) {
        if (usize n = space_at(t, i)) {
            i += n;
            continue;
        }
        usize start = i;
        while (i < t.size() && !space_at(t, i)) ++i;
        out.push_back(t.substr(start, i - start));
    }
    return out;
}

bool only_space(std::string_view t) {
    for (usize i = 0; i < t.size();) {
        usize n = space_at(t, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

// The callers pass the length of the prefix itself as the minimum, so a bare "u_" or "FOR_" is
// accepted as a name.
bool starts_with_at_least(std::string_view name, std::string_view prefix, usize min_length) {
    return name.size() >= min_length && name.starts_with(prefix);
}

// The state of one file while it is read. The technique flag says which of module and tech is set,
// and the other stays null, so code must look at the flag before following either pointer.
struct Run {
    bool technique = false;
    const Shader_File *file = nullptr;
    Module *module = nullptr;
    Technique *tech = nullptr;
    Shader_Kind open = Shader_Kind::NONE;  // the section being read
    std::string text;
    i64 line = 0;
    Preprocess_Error *error = nullptr;

    // Returns false so that a caller can record the error and give up in one statement. The error
    // pointer may be null, in which case just the result tells of the failure.
    bool fail(std::string message) {
        if (error) *error = {file->path, line, std::move(message)};
        return false;
    }
    bool has_name() const { return technique ? !tech->name.empty() : !module->name.empty(); }
    // Valid only while a section is open. The scope check in run_pragma ensures this for the
    // directives that call it on a technique.
    Shader_Section &section() { return tech->sections[usize(open)]; }
    // Text before the first section stays: it becomes the start of that section.
    void close_section() {
        // With no section open the text is left alone, so it carries over into the first one.
        // Clearing after the move matters, since a moved-from string has no promised content and
        // the next section appends to it.
        if (open == Shader_Kind::NONE) return;
        section().source = std::move(text);
        text.clear();
    }
};

Technique_Uniform *find_uniform(Technique *t, std::string_view name) {
    // The result points into the vector, so it must not be kept across a later push_back.
    for (auto &u : t->uniforms)
        if (u.name == name) return &u;
    return nullptr;
}

// Expects that run_pragma has checked the argument count, the scope and the presence of a name.
// Changes made before a failure need no undoing, because the entry points throw the half-built
// module or technique away.
bool run_directive(Run &r, const Directive_Info &d, const std::vector<std::string_view> &args,
                   const std::string &predicate) {
    Technique *t = r.tech;
    switch (d.id) {
        case Directive::NAME:
            if (r.has_name()) return r.fail("a second name");
            if (r.technique) {
                t->name = std::string(args[0]);
                t->mount = r.file->mount;
                t->path = r.file->path;
            } else {
                r.module->name = std::string(args[0]);
                r.module->mount = r.file->mount;
                r.module->path = r.file->path;
            }
            return true;
        case Directive::SHADER: {
            Shader_Kind kind;
            if (!parse_shader_kind(args[0], &kind)) return r.fail(core::format("unknown shader kind %q", args[0]));
            // A section exists once its kind is set, which happens further down in this case;
            // until then the slot holds NONE.
            auto exists = [&](Shader_Kind k) { return t->sections[usize(k)].kind != Shader_Kind::NONE; };
            if (exists(kind)) return r.fail(core::format("a second %s section", args[0]));
            // Compute excludes the graphics stages in whichever order they are written: this test
            // catches a later vertex or fragment section, the next one a later compute section.
            if (exists(Shader_Kind::COMPUTE) && kind != Shader_Kind::COMPUTE)
                return r.fail("a compute technique has no other sections");
            if (kind == Shader_Kind::COMPUTE && (exists(Shader_Kind::VERTEX) || exists(Shader_Kind::FRAGMENT)))
                return r.fail("a compute section beside vertex or fragment sections");
            // Must come before r.open changes, since close_section stores the collected text in
            // the section that r.open names.
            r.close_section();
            Shader_Section &s = t->sections[usize(kind)];
            s.kind = kind;
            s.path = r.file->path;
            s.line = r.line;
            r.open = kind;
            return true;
        }
        case Directive::IMPORT: {
            std::string name(args[0]);
            if (!r.technique) {
                auto &deps = r.module->dependencies;
                if (std::find(deps.begin(), deps.end(), name) != deps.end())
                    return r.fail(core::format("%q is imported twice", name));
                if (deps.size() >= MAX_MODULE_DEPENDENCIES) return r.fail("more than 128 imports");
                deps.push_back(name);
                return true;
            }
            // The name alone decides what counts as a repeat, so importing one module twice in a
            // section fails even if the two predicates differ. The vertex and fragment sections
            // have separate lists and may import the same module.
            auto &deps = r.section().dependencies;
            for (auto &dep : deps)
                if (dep.name == name) return r.fail(core::format("%q is imported twice", name));
            deps.push_back({name, predicate});
            return true;
        }
        case Directive::UNIFORM: {
            Technique_Uniform u;
            if (!parse_uniform_type(args[0], &u.type)) return r.fail(core::format("bad uniform type %q", args[0]));
            if (!starts_with_at_least(args[1], "u_", 2)) return r.fail(core::format("uniform %q lacks u_", args[1]));
            // Checked before the limit below, so a repeated name is an error even when the table
            // is full. A dropped uniform is not stored, so a later "initial" or "nopack" for it
            // fails with "no uniform".
            if (find_uniform(t, args[1])) return r.fail(core::format("uniform %q declared twice", args[1]));
            if (t->uniforms.size() >= MAX_TECHNIQUE_UNIFORMS) return true;  // the table is full: dropped
            u.name = std::string(args[1]);
            u.predicate = predicate;
            // Taken before the push_back, so it equals the position the uniform is about to get.
            u.index = u32(t->uniforms.size());
            // A sampler or image uniform holds an integer unit number, so it starts at unit 0
            // unless an "initial" line replaces the value.
            if (is_sampler(u.type.kind) || is_image(u.type.kind)) {
                u.has_initial = true;
                u.initial.tag = Uniform_Value::Tag::I32;
                u.initial.i = 0;
            }
            t->uniforms.push_back(std::move(u));
            return true;
        }
        case Directive::INITIAL: {
            Technique_Uniform *u = find_uniform(t, args[0]);
            if (!u) return r.fail(core::format("no uniform %q", args[0]));
            Uniform_Value v;
            // The text is parsed according to the declared kind, which is why the uniform line has
            // to come first. A second "initial" for the same uniform replaces the first.
            if (!parse_uniform_value(u->type.kind, args[1], &v))
                return r.fail(core::format("bad initial value %q for %q", args[1], args[0]));
            u->initial = v;
            u->has_initial = true;
            return true;
        }
        case Directive::NOPACK: {
            Technique_Uniform *u = find_uniform(t, args[0]);
            if (!u) return r.fail(core::format("no uniform %q", args[0]));
            // In the generated prelude this makes a uniform that fills its slot read the register
            // directly, without a conversion function.
            u->type.nopack = true;
            return true;
        }
        case Directive::BUFFER: {
            if (!starts_with_at_least(args[1], "b_", 2)) return r.fail(core::format("buffer %q lacks b_", args[1]));
            for (auto &b : t->buffers)
                if (b.name == args[1]) return r.fail(core::format("buffer %q declared twice", args[1]));
            Technique_Buffer b;
            if (!parse_storage_buffer_type(args[0], &b.type)) return r.fail(core::format("bad buffer type %q", args[0]));
            if (t->buffers.size() >= MAX_TECHNIQUE_BUFFERS) return true;  // dropped
            b.name = std::string(args[1]);
            b.predicate = predicate;
            b.index = u32(t->buffers.size());
            t->buffers.push_back(std::move(b));
            return true;
        }
        case Directive::CONFIGURATION: {
            Technique_Configuration c;
            if (!parse_configuration_kind(args[0], &c.kind))
                return r.fail(core::format("unknown configuration kind %q", args[0]));
            if (!starts_with_at_least(args[1], "FOR_", 4))
                return r.fail(core::format("configuration %q lacks FOR_", args[1]));
            for (auto &x : t->configurations)
                if (x.name == args[1]) return r.fail(core::format("configuration %q declared twice", args[1]));
            if (t->configurations.size() >= MAX_TECHNIQUE_CONFIGURATIONS) return true;  // dropped
            c.name = std::string(args[1]);
            t->configurations.push_back(std::move(c));
            return true;
        }
        case Directive::SPECIALIZE: {
            if (!starts_with_at_least(args[0], "FOR_", 4))
                return r.fail(core::format("configuration %q lacks FOR_", args[0]));
            // A failed lookup also logs the configurations that do exist, which helps with a
            // misspelled name. Casting const away is sound here because the technique is reached
            // through a non-const pointer.
            auto *c = const_cast<Technique_Configuration *>(technique_find_configuration(*t, args[0]));
            if (!c) return r.fail(core::format("no configuration %q", args[0]));
            std::string_view v = args[1];
            if (c->kind == Configuration_Kind::GENERAL) return r.fail("a general configuration takes no values");
            // The prefix shows what kind of value it is: USE_ for one choice of a variant, HAS_
            // for a permutation. Repeats are looked for within this one configuration, so two
            // configurations may list the same value.
            if (c->kind == Configuration_Kind::VARIANT && !starts_with_at_least(v, "USE_", 4))
                return r.fail(core::format("variant value %q lacks USE_", v));
            if (c->kind == Configuration_Kind::PERMUTE && !v.starts_with("HAS_"))
                return r.fail(core::format("permutation value %q lacks HAS_", v));
            if (std::find(c->values.begin(), c->values.end(), v) != c->values.end())
                return r.fail(core::format("value %q given twice", v));
            c->values.emplace_back(v);
            return true;
        }
        case Directive::INPUT:
        case Directive::OUTPUT: {
            bool input = d.id == Directive::INPUT;
            Shader_Section &s = r.section();
            std::string_view name = args[1];
            // Just the outputs carry a stage prefix. A fragment input is free to be called
            // vs_something, which lets it repeat the name of the vertex output it reads.
            if (!input && s.kind == Shader_Kind::VERTEX && !starts_with_at_least(name, "vs_", 3))
                return r.fail(core::format("vertex output %q lacks vs_", name));
            if (!input && s.kind == Shader_Kind::FRAGMENT && !starts_with_at_least(name, "fs_", 3))
                return r.fail(core::format("fragment output %q lacks fs_", name));
            // Direction is part of the comparison, so one name may appear both as an input and as
            // an output of a section.
            for (auto &io : s.inouts)
                if (io.input == input && io.name == name) return r.fail(core::format("%q declared twice", name));
            Shader_InOut io;
            if (!parse_inout_type(args[0], &io.type)) return r.fail(core::format("bad type %q", args[0]));
            // GLSL allows interpolation between the vertex and fragment stages only; vertex inputs
            // and fragment outputs lie outside that link, so an interpolant on them is refused
            // here and not left to the shader compiler.
            bool refused = (input && s.kind == Shader_Kind::VERTEX) || (!input && s.kind == Shader_Kind::FRAGMENT);
            if (io.type.has_interpolant && refused) return r.fail(core::format("%q cannot be interpolated", name));
            io.name = std::string(name);
            io.predicate = predicate;
            io.input = input;
            s.inouts.push_back(std::move(io));
            return true;
        }
        // Nothing is stored: the scope and the argument count have been checked, and the line
        // itself stays in the section's text as a comment.
        case Directive::REPEAT: return true;
        case Directive::LOCAL_SIZE: {
            Shader_Section &s = r.section();
            for (int i = 0; i < 3; ++i) {
                i64 n = 0;
                // The range is tested in 64 bits before narrowing, because 4294967296 would
                // otherwise become 0 in a u32. Zero and negative sizes are refused too.
                if (!parse_integer(args[usize(i)], &n) || n < 1 || n > i64(UINT32_MAX))
                    return r.fail(core::format("bad local size %q", args[usize(i)]));
                s.local_size[i] = u32(n);
            }
            // Read at the end of run_file, which rejects a compute section that has not set it.
            s.has_local_size = true;
            return true;
        }
        case Directive::FEATURE: {
            const Feature_Name *f = nullptr;
            for (const auto &row : FEATURES)
                if (row.name == args[0]) f = &row;
            if (!f) return r.fail(core::format("unknown feature %q", args[0]));
            Shader_Section &s = r.section();
            u32 bit = 1u << u32(f->feature);
            if (s.features & bit) return r.fail(core::format("feature %q given twice", args[0]));
            // The test that follows compares enum values, so the vote, ballot, arithmetic and
            // shuffle features must stay next to each other in Shader_Feature, with no unrelated
            // feature between them.
            s.features |= bit;
            // Every subgroup feature needs the basic one.
            if (f->feature >= Shader_Feature::SUBGROUP_VOTE && f->feature <= Shader_Feature::SUBGROUP_SHUFFLE)
                s.features |= 1u << u32(Shader_Feature::SUBGROUP_BASIC);
            return true;
        }
    }
    return r.fail("unknown directive");
}

// One pragma line, already known to begin (after white space) with "#pragma".
bool run_pragma(Run &r, std::string_view line, usize at) {
    std::vector<std::string_view> fields = split_fields(line.substr(at));
    if (fields.size() < 3 || fields[1] != "QWZ") return true;  // not an annotation: dropped
    auto cut = std::find(fields.begin(), fields.end(), std::string_view("//"));
    fields.erase(cut, fields.end());
    if (fields.size() < 3) return r.fail("an annotation without a keyword");
    const Directive_Info *d = nullptr;
    for (const auto &row : DIRECTIVES)
        if (row.keyword == fields[2]) d = &row;
    if (!d) return r.fail(core::format("unknown keyword %q", fields[2]));

    std::vector<std::string_view> args(fields.begin() + 3, fields.end());
    std::string predicate;
    // The first "when" divides the arguments from the predicate. In "input vec2 uv when HAS_A &&
    // HAS_B" it stands at position 2, equal to the two arguments the row asks for, and the
    // predicate becomes "HAS_A && HAS_B", joined with single spaces. It is kept as text and not
    // evaluated here.
    auto when = std::find(args.begin(), args.end(), std::string_view("when"));
    if (when != args.end()) {
        if (!(d->flags & PREDICATE)) return r.fail(core::format("%s takes no predicate", d->keyword));
        if (when + 1 == args.end()) return r.fail("\"when\" without a predicate");
        if (usize(when - args.begin()) != d->arguments)
            return r.fail(core::format("%s takes %d arguments before \"when\"", d->keyword, d->arguments));
        for (auto it = when + 1; it != args.end(); ++it) {
            if (!predicate.empty()) predicate += ' ';
            predicate += *it;
        }
        // Drops "when" and the predicate, so run_directive sees exactly the declared number of
        // arguments. The iterator is invalid from here on.
        args.erase(when, args.end());
    } else if (args.size() != d->arguments) {
        return r.fail(core::format("%s takes %d arguments, not %d", d->keyword, d->arguments, args.size()));
    }

    // Scope: module files hold name and import; technique-wide declarations stand before the
    // first section; inside a section only that kind's directives (and the next "shader").
    u8 needed = 0;
    // Exactly one bit is chosen. "shader" is judged as a technique-wide directive even inside a
    // section, since that is how the next section begins; "name" gets no such treatment and fails
    // there.
    if (!r.technique) needed = MODULE;
    else if (r.open == Shader_Kind::NONE || d->id == Directive::SHADER) needed = TECHNIQUE;
    else needed = r.open == Shader_Kind::VERTEX ? VERTEX : r.open == Shader_Kind::FRAGMENT ? FRAGMENT : COMPUTE;
    if (!(d->flags & needed)) return r.fail(core::format("%s is not allowed here", d->keyword));
    if (d->id != Directive::NAME && !r.has_name()) return r.fail(core::format("%s before the name", d->keyword));

    if (!run_directive(r, *d, args, predicate)) return false;

    if (!r.technique || r.open != Shader_Kind::NONE) {
        r.text += line.substr(0, at);
        r.text += "// ";
        r.text += line.substr(at);
        r.text += '\n';
    }
    return true;
}

bool run_file(Run &r) {
    std::string_view rest = r.file->contents;
    while (true) {
        usize nl = rest.find('\n');
        // When no newline is left, nl is npos and substr takes the whole rest, so a last line
        // without a line end is handled like the others.
        std::string_view line = rest.substr(0, nl);
        // Files with CRLF line ends thus give the same output as files with plain newlines.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        r.line += 1;
        // Empty lines are counted but not copied, so line numbers in the stored source run behind
        // those of the file, whereas errors reported from here use the file's numbers.
        if (!line.empty()) {
            usize at = line.find("#pragma");
            if (at != std::string_view::npos && only_space(line.substr(0, at))) {
                if (!run_pragma(r, line, at)) return false;
            } else {
                // A plain substring search, so a match within a comment is refused as well. The
                // leading space in " f16vec2(" lets the helper vec2_to_f16vec2( through, where an
                // underscore comes before the name.
                for (std::string_view f : FORBIDDEN)
                    if (line.find(f) != std::string_view::npos) return r.fail(core::format("%q is not allowed", f));
                r.text += line;
                r.text += '\n';
            }
        }
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    r.line = 0;
    if (!r.technique) {
        r.module->source = std::move(r.text);
        return true;
    }
    // Must be tested before close_section, which does nothing without an open section and would
    // let the collected text be lost unnoticed.
    if (r.open == Shader_Kind::NONE) return r.fail("a technique without a shader section");
    r.close_section();
    Technique *t = r.tech;
    auto exists = [&](Shader_Kind k) { return t->sections[usize(k)].kind != Shader_Kind::NONE; };
    if (t->configurations.empty()) return r.fail("a technique without a configuration");
    // Both or neither. Together with the checks made when sections open, a finished technique has
    // either a vertex and fragment pair or a single compute section.
    if (exists(Shader_Kind::VERTEX) != exists(Shader_Kind::FRAGMENT))
        return r.fail("a vertex section needs a fragment section and the other way round");
    if (exists(Shader_Kind::COMPUTE) && !t->sections[usize(Shader_Kind::COMPUTE)].has_local_size)
        return r.fail("a compute section without local_size");
    return true;
}

}  // namespace

// Gives the familiar "path:12: message" form; a line of 0 stands for an error about the whole
// file.
void format_value(std::string &out, const Preprocess_Error &e) {
    out += core::format("%s:%d: %s", e.path, e.line, e.message);
}

// Works on a local module and moves it out on success, so a failed call leaves *out as it was. The
// error pointer may be null.
bool preprocess_module(const Shader_File &file, Module *out, Preprocess_Error *error) {
    Module m;
    Run r;
    r.file = &file;
    r.module = &m;
    r.error = error;
    if (!run_file(r)) return false;
    *out = std::move(m);
    return true;
}

// Follows the same pattern as preprocess_module: the flag and the tech pointer must be set
// together, because Run uses the flag to decide which pointer to follow.
bool preprocess_technique(const Shader_File &file, Technique *out, Preprocess_Error *error) {
    Technique t;
    Run r;
    r.technique = true;
    r.file = &file;
    r.tech = &t;
    r.error = error;
    if (!run_file(r)) return false;
    *out = std::move(t);
    return true;
}

// Returns a pointer into the technique, valid until its configuration list changes. A miss is
// logged as an error together with the known names, so this is not suited to merely probing
// whether a name exists.
const Technique_Configuration *technique_find_configuration(const Technique &t, std::string_view name) {
    for (const auto &c : t.configurations)
        if (c.name == name) return &c;
    core::log_error("Could not find configuration: %q inside technique: %q", name, t.name);
    core::log_error("  Only the following configurations exist:");
    for (const auto &c : t.configurations) core::log_error("    %s", c.name);
    return nullptr;
}

}  // namespace kri
