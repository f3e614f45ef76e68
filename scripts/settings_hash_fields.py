#!/usr/bin/env python3
"""Writes src/fumoraxy2/setup/settings_hash_fields.h, the field lists of the settings hash, from
the records' declarations.

    scripts/settings_hash_fields.py           writes the file
    scripts/settings_hash_fields.py --check   exits 1 when the file is not what it would write

Each record named in RECORDS below is read from its header: the members of its body, in
declaration order, each `Hashed` unless the record's entry names it with the reason it is left
out. A record's body may hold only data members, one per declaration (comments and blank lines
aside); anything else (a member function, a nested type, a static member, a bit field, two
names in one declaration) stops the script with the line it could not read, so a record this
cannot read is never listed wrongly. The build checks each list's length against the record's
member count as well (settings_hash.cpp).

The hash tells a still scene: a frame whose settings, simulator state and time equal those of
the two frames before is not rendered again. So a field counts when a change of it can change
the picture; what only says where something is stored, or what the renderer remembers of the
frame it last drew, is left out.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = "src/fumoraxy2/setup/settings_hash_fields.h"
SIM = "src/fumoraxy2/simulator/"

# Reasons shared by several fields.
GL_NAME = "a GL object's name: where the data is stored, not what it holds"
CAPACITY = "the size of a GL buffer's storage, not of what it holds"
REFUSED_READ = "what the loader remembers of a file it could not read, so as not to read it again unchanged"

# (record, header, {field left out: why}), in the order the file lists them: a record's list
# comes after the lists of the records inside it.
RECORDS = [
    ("Point_Light_Data", SIM + "types_structs.h", {}),
    ("Directional_Light_Data", SIM + "types_structs.h", {}),
    ("Ambient_Light_Data", SIM + "types_structs.h", {}),
    ("Spot_Light_Data", SIM + "types_structs.h", {}),
    ("Skybox_Data", SIM + "types_structs.h", {}),
    ("Ground_Data", SIM + "types_structs.h", {}),
    ("Shading_Context", SIM + "types_structs.h", {}),
    ("Capture_Data", SIM + "types_structs.h", {}),
    ("Debug_Data", SIM + "types_structs.h", {}),
    ("Scene_Data", SIM + "types_structs.h", {}),
    ("Vector_Field_Data", SIM + "types_structs.h", {}),
    ("Color_Gradient_Data", SIM + "types_structs.h", {}),
    ("Multigrid_Node", SIM + "types_structs.h", {}),
    ("Diffusion_State", SIM + "types_structs.h", {}),
    ("Backplate", SIM + "types_structs.h", {
        "refused_filepath": REFUSED_READ,
        "refused_size": REFUSED_READ,
        "refused_mtime": REFUSED_READ,
        "problem": "the words the Camera node shows for a file it could not show",
        "problem_filename": "the file those words are about",
    }),
    ("Particles_Data", SIM + "types_structs.h", {}),
    ("Arena_Region", SIM + "types_structs.h", {}),
    ("Arena", SIM + "types_structs.h", {}),
    ("Distance_Op", SIM + "types_structs.h", {}),
    ("Force", SIM + "types_structs.h", {}),
    ("Particle_GPU", SIM + "types_structs.h", {}),
    ("GPU_Particle_Emitter", SIM + "types_structs.h", {}),
    ("Particles_Emitter_Data", SIM + "types_structs.h", {}),
    ("Uniforms_Gradients", SIM + "uniform_types.h", {}),
    ("Uniforms_Advect_Simulation", SIM + "uniform_types.h", {}),
    ("Uniforms_Advect_Emitter", SIM + "uniform_types.h", {}),
    ("Uniforms_Advect_Limited", SIM + "uniform_types.h", {}),
    ("Uniforms_Advect", SIM + "uniform_types.h", {}),
    ("Uniforms_Advect_Collider", SIM + "uniform_types.h", {}),
    ("Uniforms_Colliders", SIM + "uniform_types.h", {}),
    ("Uniforms_Masking", SIM + "uniform_types.h", {}),
    ("Uniforms_Raymarch", SIM + "uniform_types.h", {}),
    ("Uniforms_Postprocess", SIM + "uniform_types.h", {}),
    ("Uniforms_Postprocess_Secondary", SIM + "uniform_types.h", {}),
    ("GPU_Particles_Context", SIM + "gpu_particles.h", {
        # The particle renderer's copy of `pvm_mat` and `simulation_time` as of the frame it
        # last drew: a change of either is already a change of the folded originals, and what
        # it does to the picture shows in `soit_cooldown`, which counts.
        "prev_pvm_mat": "the renderer's memory of the view it last drew",
        "prev_simulation_time": "the renderer's memory of the time it last drew",
        **{name: GL_NAME for name in (
            "ssbo", "ssbo_tmp", "ssbo_limited", "ssbo_display", "ssbo_indices", "ssbo_indices2", "ssbo_indirect",
            "ssbo_emitter", "ssbo_emission_pool", "ssbo_counters_emission", "ssbo_accumulation",
            "ssbo_compact_groups", "ssbo_compact", "ssbo_counter")},
        "ssbo_accumulation_size": CAPACITY,
        "ssbo_counter_ptr": "a CPU address",
        "emitter_cnt": CAPACITY,
        # What the particle passes keep to skip an empty pool: none of it changes an image.
        "particles_may_live": "whether the pool may hold a particle, kept to skip work",
        "parts_since_spawn": "compaction bookkeeping, kept to skip work",
        "census_fence": "a GL fence",
        "physics_runs": "a count of passes run, for the statistics",
        "injection_runs": "a count of passes run, for the statistics",
    }),
    ("Simulation_Context", SIM + "simulation_context.h", {
        "kam_ctx": "the asset context, set once",
        "projection_recipe": "the pressure solve's plan, made from the folded iteration settings",
        "vector_grid_render_handle": "a GL texture's name: the viewport render sets it",
        **{name: GL_NAME for name in (
            "ssbo_stats", "ssbo_bounds_reduction", "ssbo_debug", "ssbo_particles", "ssbo_particles_feedback",
            "ssbo_distance_fields", "ssbo_distance_fields_collider", "ssbo_distance_fields_particles",
            "ssbo_distance_fields_masks", "ssbo_forces", "ssbo_voxelization_vertices", "ssbo_vorticles",
            "ssbo_model", "ssbo_transformed_vertices", "ssbo_soit_volume", "ssbo_vector_grid")},
        "model_arena": "where the models' data lies in the model buffer",
        "ssbo_model_size": CAPACITY,
        "ssbo_model_charged": "what the model buffer's storage holds of the import memory budget",
        "ssbo_transformed_vertices_size": CAPACITY,
        "ssbo_vector_grid_size": CAPACITY,
        "assets": "the imported files; the models made from them count",
        "voxelization_sizes": "scratch sizes of the voxelization",
        "model_uploads": "the uploads in progress",
    }),
    ("Model_Mask", SIM + "records/model_records.h", {}),
    ("Bone_Frame", SIM + "records/model_records.h", {
        **{name: "a frame of the imported animation, made when asked" for name in ("frame", "xforms", "tracks")},
    }),
    ("Model", SIM + "records/model_records.h", {
        # Of a model only its placement, masks and look count: the rest is the imported file's
        # data and where it was uploaded, which the Import node's settings (folded) decide.
        **{name: "imported data or its place in the model buffer" for name in (
            "uploaded", "asset", "bounds", "meshes", "bones", "skeleton_take", "bone_frames", "bone_frame_last", "bone_matrices",
            "bone_masks", "skeleton_animations", "vertices_offset", "bones_curr_offset", "bones_prev_offset",
            "bones_mask_offset", "transform_table_offset", "bones_swapped", "vertices", "vertices_transformed",
            "transformed_vertices_offset")},
        "transform_table": "the transform pass's rows of this frame, made from the fields that count",
        "prev_mat": "last frame's transform; this frame's, `curr_mat`, counts",
    }),
]

HEADER = """\
// Written by scripts/settings_hash_fields.py from the settings records: every field of each
// record the settings hash folds, in declaration order, with whether it counts. Do not edit:
// run the script after changing a record (the script's lists say which fields are left out and
// why; the settings_hash_fields test fails while this file is not what it writes).
// `settings_hash.cpp` checks each list against the record's member count, so a field added to a
// record without a line here stops the build.
#pragma once

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/records/model_records.h"

#include <concepts>
#include <type_traits>

namespace main::settings_fields {

namespace fs = fumoraxy_simulator;

// Whether a field goes into the hash, as a type, so that the fold never instantiates for a
// field it leaves out.
using Hashed = std::true_type;
using No_Hash = std::false_type;

// The field list of a record: `Record_Fields<T>::count` members, and `visit(value, f)` calls
// f(name, field, tag) for each, the tag `Hashed` or `No_Hash`, (const or not, as `value` is).
template <class T>
struct Record_Fields;

// One list per record feeds both the member count and the visit, so they cannot disagree.
#define SETTINGS_FIELD_COUNT(name, tag) +1
#define SETTINGS_FIELD_VISIT(name, tag) f(#name, v.name, tag{});
#define SETTINGS_RECORD_FIELDS(record, LIST)                           \\
    template <>                                                      \\
    struct Record_Fields<fs::record> {                               \\
        static constexpr core::usize count = 0 LIST(SETTINGS_FIELD_COUNT); \\
        template <class S, class F>                                  \\
            requires std::same_as<std::remove_const_t<S>, fs::record> \\
        static void visit(S &v, F &&f) {                             \\
            LIST(SETTINGS_FIELD_VISIT)                               \\
        }                                                            \\
    };

"""

FOOTER = """\
#undef SETTINGS_RECORD_FIELDS
#undef SETTINGS_FIELD_VISIT
#undef SETTINGS_FIELD_COUNT

}  // namespace main::settings_fields
"""


class Unreadable(Exception):
    pass


def blank_comments(text):
    """The text with its comments and string and character literals turned into spaces (line
    breaks kept, so positions still give line numbers)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            if j < 0:
                raise Unreadable(f"a comment that does not end, at offset {i}")
            j += 2
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j += 1
        else:
            out.append(c)
            i += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[i:j]))
        i = j
    return "".join(out)


def record_body(text, record, header):
    """The body of `struct record { ... };` in the comment-free text, and its start offset."""
    found = [m for m in re.finditer(r"\bstruct\s+" + record + r"\s*\{", text)]
    if len(found) != 1:
        raise Unreadable(f"{header}: {len(found)} definitions of struct {record}, not one")
    start = found[0].end()
    depth = 1
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[start:i], start
    raise Unreadable(f"{header}: struct {record} does not end")


def strip_brackets(text, open_, close):
    """The text with everything between matching brackets (the brackets too) removed."""
    out, depth = [], 0
    for c in text:
        if c == open_:
            depth += 1
        elif c == close:
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out)


def member_names(text, record, header):
    """The names of the record's data members, in declaration order."""
    body, offset = record_body(text, record, header)
    names = []
    depth, begin = 0, 0
    for i, c in enumerate(body + ";"):
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
        elif c == ";" and depth == 0:
            statement = body[begin:i]
            line = text.count("\n", 0, offset + begin + len(statement) - len(statement.lstrip())) + 1
            names.extend(declared_name(statement, f"{header}:{line}: struct {record}"))
            begin = i + 1
    return names


def declared_name(statement, where):
    """The one name a member declaration declares (none for an empty statement)."""
    s = " ".join(statement.split())
    s = re.sub(r"^(public|private|protected)\s*:\s*", "", s)
    if not s:
        return []
    # Two names in one declaration: a comma outside brackets, initialisers included.
    bare = strip_brackets(strip_brackets(strip_brackets(s, "{", "}"), "(", ")"), "<", ">")
    if "," in bare:
        raise Unreadable(f"{where}: not one data member: {s}")
    # The type and name, without the default member initialiser (`= value` or `{...}`).
    declarator = re.split(r"\s*=", s, maxsplit=1)[0]
    declarator = strip_brackets(declarator, "{", "}")
    declarator = strip_brackets(declarator, "<", ">").strip()
    if re.match(r"(static|using|typedef|friend|template|struct|class|union|enum)\b", declarator):
        raise Unreadable(f"{where}: not a data member: {s}")
    if "(" in declarator or ":" in declarator.replace("::", "") or "," in declarator:
        raise Unreadable(f"{where}: not one data member: {s}")
    m = re.fullmatch(r"[\w:\s*&]*?[\s*&]\s*(\w+)(\s*\[\s*\w+\s*\])*", declarator)
    if not m:
        raise Unreadable(f"{where}: no member name in: {s}")
    return [m.group(1)]


def generate(root):
    out = [HEADER]
    texts = {}
    for record, header, left_out in RECORDS:
        if header not in texts:
            with open(os.path.join(root, header), encoding="utf-8") as f:
                texts[header] = blank_comments(f.read())
        names = member_names(texts[header], record, header)
        unknown = sorted(set(left_out) - set(names))
        if unknown:
            raise Unreadable(f"{header}: struct {record} has no field {', '.join(unknown)} (named in the script)")
        if len(set(names)) != len(names):
            raise Unreadable(f"{header}: struct {record} declares a name twice")
        macro = "SETTINGS_FIELDS_" + record.upper()
        out.append(f"#define {macro}(X) \\\n")
        for name in names:
            out.append(f"    X({name}, {'No_Hash' if name in left_out else 'Hashed'}) \\\n")
        out.append(f"\nSETTINGS_RECORD_FIELDS({record}, {macro})\n#undef {macro}\n\n")
    out.append(FOOTER)
    return "".join(out)


def main(argv):
    check = argv[1:] == ["--check"]
    if argv[1:] and not check:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        text = generate(ROOT)
    except (Unreadable, OSError) as e:
        print(f"settings_hash_fields.py: {e}", file=sys.stderr)
        return 1
    path = os.path.join(ROOT, OUTPUT)
    if check:
        with open(path, encoding="utf-8") as f:
            current = f.read()
        if current != text:
            import difflib
            diff = difflib.unified_diff(current.splitlines(True), text.splitlines(True), OUTPUT, "written now")
            sys.stdout.writelines(list(diff)[:60])
            print(f"{OUTPUT} is not what scripts/settings_hash_fields.py writes: run the script", file=sys.stderr)
            return 1
        return 0
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
