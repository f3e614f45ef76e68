// Gradient files and gradient images.
#include "kui_color_gradient.h"

#include "core/log.h"
#include "kam/image.h"

#include <sodium.h>

#include <cmath>
#include <limits>

namespace kui_color_gradient {

namespace {

// Turns gradients into Base64 text files and small PNG strips, and reads the text back. Loading
// reads the bytes, decodes the text to a record, checks its length against its key count and then
// hands it to the compact record decoder. Each stage turns its failure into a Gradient_File_Error,
// whose value indexes this table. Images are sampled once across the width and repeated down the
// height before the asset writer gets them. The functions share no mutable state; the file and
// image functions log a failure and also return it.
constexpr std::string_view ERROR_MESSAGES[] = {
    "no error",
    "the file could not be read",
    "the file is not a gradient text (Base64)",
    "the gradient record is shorter than its head",
    "the gradient's colour space is unknown",
    "the gradient record holds fewer keys than it counts",
};
// Ties the table's length to the enum, so an added error without a text stops the build. It cannot
// see order: the texts must stay in the order of the enumerators.
static_assert(std::size(ERROR_MESSAGES) == usize(Gradient_File_Error::Count));

}  // namespace

std::string_view gradient_file_error_message(Gradient_File_Error error) { return ERROR_MESSAGES[usize(error)]; }

Gradient_File_Error decode_gradient_text(std::string_view text, color_gradient::Color_Gradient *gradient) {
    // Four characters give three bytes, and the extra 3 cover a partial last group: 10 characters
    // reserve 9 bytes.
    std::vector<u8> record(text.size() / 4 * 3 + 3);
    size_t size = 0;
    const char *end = nullptr;
    // Because `end` is passed, the decoder can succeed and still stop at a foreign character, so
    // success also requires `end` at the end of the text. No characters are set to be ignored, so
    // a trailing newline is refused.
    if (sodium_base642bin(record.data(), record.size(), text.data(), text.size(), nullptr, &size, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return Gradient_File_Error::Invalid_Text;
    record.resize(size);
    if (record.size() < color_gradient::COMPACT_HEADER_SIZE) return Gradient_File_Error::Record_Too_Short;
    // The key count is little-endian in bytes 2 and 3: 0x02, 0x01 gives 258.
    const usize n = usize(record[2]) | usize(record[3]) << 8;
    // Runs before the decoder sees the gradient, so a short record leaves it untouched and gets
    // its own error. Bytes beyond the last counted key pass this check.
    if (record.size() < color_gradient::COMPACT_HEADER_SIZE + n * color_gradient::COMPACT_KEY_SIZE)
        return Gradient_File_Error::Missing_Keys;
    switch (color_gradient::decode_compact_record(gradient, record)) {
    case color_gradient::Error::None: return Gradient_File_Error::None;
    case color_gradient::Error::Unknown_Color_Space: return Gradient_File_Error::Unknown_Color_Space;
    case color_gradient::Error::Record_Too_Short: return Gradient_File_Error::Record_Too_Short;
    case color_gradient::Error::Invalid_Base64: return Gradient_File_Error::Invalid_Text;
    }
    // Reached only by a value outside the cases above. Without a default label, compilers can warn
    // when an enumerator is added.
    return Gradient_File_Error::Invalid_Text;
}

bool save_gradient_file(kio::Context *fs, std::string_view path, const color_gradient::Color_Gradient &gradient) {
    int error = 0;
    if (kio::write_entire_file_replacing(fs, path, std::string_view(color_gradient::to_string(gradient)), &error))
        return true;
    core::log_warning("Gradient file: %v", kio::write_failure_text(path, error));
    return false;
}

Gradient_File_Error load_gradient_file(kio::Context *fs, std::string_view path, color_gradient::Color_Gradient *gradient) {
    std::vector<u8> bytes;
    Gradient_File_Error error = Gradient_File_Error::Unreadable;
    int read_error = 0;
    // A failed read leaves `error` at Unreadable, which tells it apart below from text that was
    // read but refused.
    if (kio::read_entire_file(fs, path, &bytes, &read_error))
        error = decode_gradient_text(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), gradient);
    if (error != Gradient_File_Error::None) {
        // A folder, a pipe or a missing file is said to be one.
        const std::string refusal =
            error == Gradient_File_Error::Unreadable ? kio::read_refusal_text(path, read_error) : "";
        // The system's reason is used when there is one, otherwise the table's text. `refusal` is
        // a named local because the view points into it during the call.
        core::log_warning("Gradient file %v not loaded: %v", path,
                          refusal.empty() ? gradient_file_error_message(error) : std::string_view(refusal));
    }
    return error;
}

std::vector<kio::File_Filter> gradient_file_filters() {
    return {kio::File_Filter{std::string(GRADIENT_FILE_FILTER_NAME), {std::string(GRADIENT_FILE_EXTENSION)}}};
}

u8 gradient_channel_byte(f64 value) {
    // Truncates toward zero, then wraps instead of clamping to a byte: 0.999 gives 254, 2.0 gives
    // 510 and so 254, and -0.5 gives -127 and so 129.
    const f64 v = std::trunc(value * 255);
    if (std::isnan(v)) return 0;
    // The literal rounds up to 2^63, one more than i64 can hold, hence the >= below: converting
    // that value directly would be undefined.
    constexpr f64 lo = f64(std::numeric_limits<i64>::min()), hi = 9223372036854775807.0;
    const i64 i = v <= lo ? std::numeric_limits<i64>::min() : v >= hi ? std::numeric_limits<i64>::max() : i64(v);
    return u8(u64(i) & 0xFF);
}

std::vector<u8> gradient_image_pixels(const color_gradient::Color_Gradient &gradient) {
    std::vector<color_gradient::Color> samples(GRADIENT_IMAGE_WIDTH);
    color_gradient::sample_to_array(gradient, samples);
    std::vector<u8> row(GRADIENT_IMAGE_WIDTH * 4);
    for (usize x = 0; x < GRADIENT_IMAGE_WIDTH; x++)
        for (usize c = 0; c < 4; c++) row[x * 4 + c] = gradient_channel_byte(samples[x][c]);
    std::vector<u8> pixels;
    pixels.reserve(row.size() * GRADIENT_IMAGE_HEIGHT);
    // The gradient runs along x alone, so one sampled row is enough for the whole height.
    for (core::u32 y = 0; y < GRADIENT_IMAGE_HEIGHT; y++) pixels.insert(pixels.end(), row.begin(), row.end());
    return pixels;
}

bool save_gradient_image(kam::Context *assets, std::string_view path, const color_gradient::Color_Gradient &gradient) {
    std::vector<u8> pixels = gradient_image_pixels(gradient);
    bool ok = false;
    if (kam::Image *image = kam::image_new("")) {
        if (kam::image_add_layer(image, "main", kam::Image_Format::RGBA_UNORM8, GRADIENT_IMAGE_WIDTH,
                                 GRADIENT_IMAGE_HEIGHT, pixels, kam::Pixel_Mode::COPY)) {
            // The wait comes before image_free, so the image outlives the write that reads it. Any
            // step that fails leaves `ok` false.
            kam::Resource *r = kam::write_file(assets, path, "PNG", image, 0);
            ok = r && kam::resource_wait_status(r) == kam::Status::COMPLETED;
            kam::dispose(r);
        }
        kam::image_free(image);
    }
    if (!ok) core::log_warning("Gradient image %v could not be written", path);
    return ok;
}

}  // namespace kui_color_gradient
