// Particle caches: one Xform object per particle system under the top object, below it a Points
// object whose ".geom" holds bounds, ids, positions, velocities and the optional attributes.
// The whole skeleton, with a reserved slot for every frame's sample, is written at open.
#include "kam/abc/alembic.h"

#include <cmath>

namespace alembic {

namespace {

using M = Writer_Metadata_Entry;

// The part of schemaObjTitle after the colon repeats the name of the compound that add_system puts
// under the object, ".xform" here and ".geom" for the points. Rename one and the other has to
// follow.
const M XFORM_OBJECT_METADATA[] = {{"schema", "AbcGeom_Xform_v3"}, {"schemaObjTitle", "AbcGeom_Xform_v3:.xform"}};
const M XFORM_METADATA[] = {{"schema", "AbcGeom_Xform_v3"}};
const M POINTS_OBJECT_METADATA[] = {{"schema", "AbcGeom_Points_v1"},
                                    {"schemaBaseType", "AbcGeom_GeomBase_v1"},
                                    {"schemaObjTitle", "AbcGeom_Points_v1:.geom"}};
const M GEOM_METADATA[] = {{"schema", "AbcGeom_Points_v1"}, {"schemaBaseType", "AbcGeom_GeomBase_v1"}};
const M BOUNDS_METADATA[] = {{"interpretation", "box"}};
const M IDS_METADATA[] = {{"geoScope", "var"}};
const M POSITIONS_METADATA[] = {{"interpretation", "point"}, {"geoScope", "var"}};
const M VELOCITIES_METADATA[] = {{"interpretation", "vector"}};
// podExtent and podName describe the same layout that add_system passes as data type, three
// Float32 per particle for colors and one for the other attributes, so the text and the call must
// change together.
const M COLOR_METADATA[] = {{"arrayExtent", "1"}, {"geoScope", "var"},      {"interpretation", "vector"},
                            {"isGeomParam", "true"}, {"podExtent", "3"}, {"podName", "float32_t"}};
const M FLOAT_ATTRIBUTE_METADATA[] = {{"arrayExtent", "1"}, {"geoScope", "var"}, {"isGeomParam", "true"},
                                      {"podExtent", "1"},   {"podName", "float32_t"}};

// Indexed by the same k as the table of optional properties in add_system, so both orders must
// agree: k = 2 is "age" here and ages_prop there.
const char *const DEFAULT_ATTRIBUTE_NAMES[4] = {"texture", "density", "age", "size"};

constexpr f64 IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr u8 INHERITS = 1;
constexpr u8 MATRIX_OP = 0x30;

// The returned property belongs to no parent yet; the caller attaches it with writer_obj_add_prop
// or writer_prop_add_prop.
Writer_Property *add_compound(Writer *w, std::string_view name, std::span<const M> metadata) {
    Writer_Property_Desc d;
    d.name = name;
    d.type = Property_Type::Compound;
    d.metadata = metadata;
    return writer_add_prop(w, d);
}

// A property with one constant sample on time sampling 0.
Writer_Property *add_constant(Writer *w, std::string_view name, Plain_Old_Data_Type pod, u8 extent,
                              std::span<const u8> sample) {
    Writer_Property_Desc d;
    d.name = name;
    d.type = Property_Type::Scalar;
    d.data_type = {pod, extent};
    // d.samples only views this local array, which is gone when the function returns, so
    // writer_add_prop has to use it during the call.
    const std::span<const u8> samples[] = {sample};
    d.samples = samples;
    return writer_add_prop(w, d);
}

// A property with one sample per frame on time sampling 1.
Writer_Property *add_animated(Writer *w, std::string_view name, Property_Type type, Plain_Old_Data_Type pod,
                              u8 extent, std::span<const M> metadata, u32 sample_count) {
    Writer_Property_Desc d;
    d.name = name;
    d.type = type;
    d.data_type = {pod, extent};
    d.metadata = metadata;
    d.time_sampling_index = 1;
    // Starts at the full frame count, not 0, because the slots for all frames are reserved at
    // open, before any sample exists.
    d.next_sample_index = sample_count;
    return writer_add_prop(w, d);
}

// T is deduced as the whole array for IDENTITY, so the view covers 16 * 8 = 128 bytes, not a
// pointer's size. Nothing is copied: value has to outlive the span, and its bytes go out in the
// machine's own order.
template <class T>
std::span<const u8> bytes_of(const T &value) {
    return {reinterpret_cast<const u8 *>(&value), sizeof(value)};
}

// Builds the tree for one system and returns the handles of its per-frame properties. The constant
// transform properties are not returned, since nothing is added to them later. Handles of optional
// attributes that info.properties leaves out keep their default.
Particles_Writer_Properties add_system(Writer *w, Writer_Object *top, const Particles_Object_Info &info,
                                       u32 sample_count) {
    using P = Plain_Old_Data_Type;
    // The transform and the points object share the system's name, so a system "smoke" ends up at
    // /smoke/smoke.
    Writer_Object *xform_object = writer_add_obj(w, info.name, XFORM_OBJECT_METADATA);
    writer_obj_add_child(top, xform_object);
    Writer_Property *xform = add_compound(w, ".xform", XFORM_METADATA);
    writer_obj_add_prop(xform_object, xform);
    // The transform is a constant identity, so the positions in "P" are not moved by it.
    writer_prop_add_prop(xform, add_constant(w, ".vals", P::Float64, 16, bytes_of(IDENTITY)));
    writer_prop_add_prop(xform, add_constant(w, ".inherits", P::Boolean, 1, bytes_of(INHERITS)));
    writer_prop_add_prop(xform, add_constant(w, ".ops", P::Uint8, 1, bytes_of(MATRIX_OP)));

    Writer_Object *points = writer_add_obj(w, info.name, POINTS_OBJECT_METADATA);
    writer_obj_add_child(xform_object, points);
    Writer_Property *geom = add_compound(w, ".geom", GEOM_METADATA);
    writer_obj_add_prop(points, geom);

    Particles_Writer_Properties props;
    const auto S = Property_Type::Scalar;
    const auto A = Property_Type::Array;
    // Bounds are a scalar because each frame has exactly one box of six doubles. The others are
    // arrays, whose length may differ from frame to frame with the particle count.
    props.bounds_prop = add_animated(w, ".selfBnds", S, P::Float64, 6, BOUNDS_METADATA, sample_count);
    props.ids_prop = add_animated(w, ".pointIds", A, P::Uint64, 1, IDS_METADATA, sample_count);
    props.positions_prop = add_animated(w, "P", A, P::Float32, 3, POSITIONS_METADATA, sample_count);
    props.velocities_prop = add_animated(w, ".velocities", A, P::Float32, 3, VELOCITIES_METADATA, sample_count);
    for (Writer_Property *p : {props.bounds_prop, props.ids_prop, props.positions_prop, props.velocities_prop}) {
        writer_prop_add_prop(geom, p);
    }
    // Added even when no optional attribute is selected; it then stays empty.
    Writer_Property *arb = add_compound(w, ".arbGeomParams", {});
    writer_prop_add_prop(geom, arb);

    Writer_Property **optional[4] = {&props.colors_prop, &props.densities_prop, &props.ages_prop, &props.sizes_prop};
    for (u8 k = 0; k < 4; k++) {
        // Bit k selects entry k: properties = 5 (binary 101) adds colors and ages and skips
        // densities and sizes.
        if (!(info.properties & (1u << k))) continue;
        const std::string_view name =
            info.attribute_names[k].empty() ? std::string_view(DEFAULT_ATTRIBUTE_NAMES[k]) : info.attribute_names[k];
        // COLORS must have the value 0, the place of colors_prop in the table above, or the
        // three-float layout would go to another attribute.
        const bool color = k == u8(Particles_Property::COLORS);
        *optional[k] = add_animated(w, name, A, P::Float32, color ? 3 : 1,
                                    color ? std::span<const M>(COLOR_METADATA) : FLOAT_ATTRIBUTE_METADATA,
                                    sample_count);
        writer_prop_add_prop(arb, *optional[k]);
    }
    return props;
}

}  // namespace

// Returns true with the skeleton written and pw ready for samples. On failure the replacement is
// dropped, pw is back to its default state and failure, if given, holds the reason. A frame_rate
// that is zero, negative, NaN or infinite becomes 60.
bool particles_open_writer(Particles_Writer *pw, kio::Context *kio_ctx, std::string_view path, f64 frame_rate,
                           u32 sample_count, std::span<const Particles_Object_Info> systems, std::string *failure) {
    // An archive still open in pw is finished and committed here, not discarded, and its result is
    // ignored. This also resets pw, so path must not view pw->path.
    particles_close_writer(pw);
    // A rate of 0 would give an infinite time per frame, which no reader accepts.
    if (!(frame_rate > 0) || !std::isfinite(frame_rate)) frame_rate = 60;
    pw->kio_ctx = kio_ctx;
    pw->path = path;
    if (!kio::begin_replacement(kio_ctx, path, kio::Cache_Policy{}, &pw->replacement)) {
        // The text is made first, because resetting pw wipes the error it is built from.
        if (failure) *failure = kio::write_failure_text(path, pw->replacement.error);
        *pw = Particles_Writer{};
        return false;
    }
    pw->stream = pw->replacement.stream;
    Writer *w = &pw->writer;
    writer_init(w, pw->stream, frame_rate);
    bool ok = writer_write_head(w, sample_count);
    if (ok) {
        Writer_Object *top = writer_add_obj(w, "", {});
        pw->particles.clear();
        for (const Particles_Object_Info &info : systems) {
            // System names should be unique: with a repeated name both systems get objects under
            // top, but the map keeps only the handles of the later one.
            pw->particles.insert_or_assign(info.name, add_system(w, top, info, sample_count));
        }
        // Comes after the loop because every system has to hang under top before the head is
        // finished.
        ok = writer_finish_head(w, top);
    }
    if (!ok) {
        // The error is read while the stream still exists; abandoning the replacement ends its
        // use.
        const int error = kio::stream_error(pw->stream);
        if (failure) *failure = kio::write_failure_text(path, error);
        writer_destroy(&pw->writer);
        kio::abandon_replacement(&pw->replacement);
        *pw = Particles_Writer{};
    }
    return ok;
}

// sample->properties must be set before the call. With only the AGES bit and count = 100, ids,
// positions, velocities and ages get 100 entries, while the arrays of unselected attributes keep
// their old size.
void particles_resize_sample(Particles_Sample *sample, usize count) {
    sample->ids.resize(count);
    sample->positions.resize(count);
    sample->velocities.resize(count);
    const auto has = [&](Particles_Property p) { return (sample->properties & particles_bit(p)) != 0; };
    if (has(Particles_Property::COLORS)) sample->colors.resize(count);
    if (has(Particles_Property::DENSITIES)) sample->densities.resize(count);
    if (has(Particles_Property::AGES)) sample->ages.resize(count);
    if (has(Particles_Property::SIZES)) sample->sizes.resize(count);
}

// Returns true only if the file was committed. Without an open stream, as on a second close, it
// returns false and leaves failure untouched. In every case pw ends in its default state and can
// be opened again.
bool particles_close_writer(Particles_Writer *pw, std::string *failure) {
    if (!pw->stream) {
        writer_destroy(&pw->writer);
        *pw = Particles_Writer{};
        return false;
    }
    // The frozen byte marks the archive complete; the file takes its name once every byte is on
    // the medium, and is removed when any write failed.
    const u8 frozen = 0xFF;
    // The byte at offset 5 is written last and only if the stream has no error so far, so an
    // archive with a failed write is never committed.
    const bool written = kio::stream_ok(pw->stream) && write_bytes(&pw->writer, &frozen, 1, 5);
    writer_destroy(&pw->writer);
    bool complete = false;
    if (written) {
        // A commit can fail although all writes succeeded, so its reason comes from the
        // replacement, not from the stream.
        complete = kio::commit_replacement(&pw->replacement);
        if (!complete && failure)
            *failure = kio::write_failure_text(pw->path, pw->replacement.error);
    } else {
        if (failure)
            *failure = kio::write_failure_text(pw->path, kio::stream_error(pw->stream));
        kio::abandon_replacement(&pw->replacement);
    }
    *pw = Particles_Writer{};
    return complete;
}

// Closes an archive that may have ended early: opened for 240 frames and stopped after 90, it is
// cut to 90 and then committed. If frames_written reaches the reserved count, nothing is cut.
bool particles_close_writer_after(Particles_Writer *pw, u32 frames_written, std::string *failure) {
    if (!pw->stream) return particles_close_writer(pw, failure);
    // With no frames there is no archive to keep. failure is not set, so false without a text also
    // covers this case.
    if (frames_written == 0) {
        particles_abandon_writer(pw);
        return false;
    }
    // Slots beyond the frames written hold nothing a reader could take for a sample; the
    // archive is shortened to the frames it has before it is marked complete.
    if (frames_written < pw->writer.frame_sample_count && !writer_shorten_frame_samples(&pw->writer, frames_written)) {
        // Must precede the abandon, which clears both the path and the stream used for the text.
        if (failure) *failure = kio::write_failure_text(pw->path, kio::stream_error(pw->stream));
        particles_abandon_writer(pw);
        return false;
    }
    return particles_close_writer(pw, failure);
}

// Drops the archive without writing the frozen byte or committing. Without an open stream it only
// resets pw.
void particles_abandon_writer(Particles_Writer *pw) {
    writer_destroy(&pw->writer);
    if (pw->stream) kio::abandon_replacement(&pw->replacement);
    *pw = Particles_Writer{};
}

// Resets properties too, so the optional attributes have to be selected again before the next
// particles_resize_sample.
void particles_destroy_sample(Particles_Sample *sample) { *sample = Particles_Sample{}; }

void destroy_metadata(std::vector<Writer_Metadata_Entry> *entries) { *entries = {}; }

}  // namespace alembic
