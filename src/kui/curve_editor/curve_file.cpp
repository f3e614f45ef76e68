// Curve files: the tagged stream of one key array, with no header of their own.
#include "kui_curve_editor.h"

#include "core/log.h"
#include "kse/kse.h"

#include <cmath>

namespace kui_curve_editor {

namespace {

// Converts a key array to bytes and back, and wraps each direction in a whole-file read or write.
// Decoding checks the stream in stages and touches the caller's keys only after the last check, so
// a failed load leaves the current curve as it was. Encoding finishes in memory before the file is
// written. The two file functions log their own failures, and callers get an error code or false.
constexpr std::string_view ERROR_MESSAGES[] = {
    "no error",
    "the file could not be read",
    "the file is empty",
    "the file does not hold a key array",
    "a key of the file is damaged",
    "the file holds no keys",
};
// This checks the count only. The texts are picked by the enum's numeric value, so they must also
// stand in the enum's order.
static_assert(std::size(ERROR_MESSAGES) == usize(Curve_File_Error::Count));

}  // namespace

std::string_view curve_file_error_message(Curve_File_Error error) { return ERROR_MESSAGES[usize(error)]; }

std::vector<u8> encode_curve_file(const curve::Key_Array &keys) {
    kse::Writer writer = kse::make_writer();
    curve::write_curve_keys(&writer, keys);
    // The bytes are moved out before destroy_writer runs, so the result does not depend on the
    // writer.
    std::vector<u8> bytes = std::move(writer.data);
    kse::destroy_writer(&writer);
    return bytes;
}

Curve_File_Error decode_curve_file(std::span<const u8> bytes, curve::Key_Array *keys) {
    if (bytes.empty()) return Curve_File_Error::Empty;
    kse::Reader reader = kse::make_memory_reader(bytes);
    kse::Value first = kse::read(&reader);
    const kse::Array *array = std::get_if<kse::Array>(&first);
    if (!array) return Curve_File_Error::Not_An_Array;
    // Read into a fresh array: a damaged file must not leave half a curve behind.
    curve::Key_Array loaded;
    if (!curve::load_curve_keys(&reader, *array, &loaded)) return Curve_File_Error::Damaged;
    if (loaded.empty()) return Curve_File_Error::No_Keys;
    // One NaN or infinity in a position or value rejects the whole file.
    for (const auto &k : loaded)
        if (!std::isfinite(k->position) || !std::isfinite(k->value)) return Curve_File_Error::Damaged;
    curve::clear_keys_array(keys);
    // The swap hands over the loaded keys without copying them.
    keys->swap(loaded);
    return Curve_File_Error::None;
}

Curve_File_Error load_curve_file(kio::Context *fs, std::string_view path, curve::Key_Array *keys) {
    std::vector<u8> bytes;
    // Starts as Unreadable and is replaced only when the read succeeds, so a failed read never
    // reaches the decoder.
    Curve_File_Error error = Curve_File_Error::Unreadable;
    int read_error = 0;
    if (kio::read_entire_file(fs, path, &bytes, &read_error)) error = decode_curve_file(bytes, keys);
    if (error != Curve_File_Error::None) {
        // A folder, a pipe or a missing file is said to be one.
        const std::string refusal = error == Curve_File_Error::Unreadable ? kio::read_refusal_text(path, read_error) : "";
        core::log_warning("Curve file %v not loaded: %v", path,
                          refusal.empty() ? curve_file_error_message(error) : std::string_view(refusal));
    }
    return error;
}

bool save_curve_file(kio::Context *fs, std::string_view path, const curve::Key_Array &keys) {
    std::vector<u8> bytes = encode_curve_file(keys);
    int error = 0;
    if (kio::write_entire_file_replacing(fs, path, bytes, &error)) return true;
    core::log_warning("Curve file: %v", kio::write_failure_text(path, error));
    return false;
}

std::vector<kio::File_Filter> curve_file_filters() {
    return {kio::File_Filter{std::string(CURVE_FILE_FILTER_NAME), {std::string(CURVE_FILE_EXTENSION)}}};
}

}  // namespace kui_curve_editor
