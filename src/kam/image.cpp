// The image model: the pixel-format table, layers and images, and the conversions in place.
#include "core/format.h"
#include "kam/image.h"
#include "kam/kam.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kam {

namespace {

using CT = Component_Type;
using F = Image_Format;
constexpr F NO = F::NONE;

// Pixels a conversion moves between two looks at the read's stop.
constexpr u64 PIXELS_PER_STOP_CHECK = u64(1) << 16;

// Rows are indexed by the numeric value of Image_Format, so their order must follow the enum; the
// assert below checks just the row count. The last three columns name the targets of the
// conversions to 32-bit float, to 8-bit and to four channels: RGB_F16 leads to RGB_F32, RGB_UNORM8
// and RGBA_F16. NO means there is no such target.
constexpr Image_Format_Info FORMAT_TABLE[] = {
    {"SRGB", 3, 24, CT::UNORM8, NO, NO, F::SRGBA},
    {"SRGBA", 4, 32, CT::UNORM8, NO, NO, NO},
    {"R_UNORM8", 1, 8, CT::UNORM8, NO, NO, NO},
    {"RG_UNORM8", 2, 16, CT::UNORM8, NO, NO, NO},
    {"RGB_UNORM8", 3, 24, CT::UNORM8, NO, NO, F::RGBA_UNORM8},
    {"RGBA_UNORM8", 4, 32, CT::UNORM8, NO, NO, NO},
    {"R_UNORM16", 1, 16, CT::UNORM16, NO, NO, NO},
    {"RG_UNORM16", 2, 32, CT::UNORM16, NO, NO, NO},
    {"RGB_UNORM16", 3, 48, CT::UNORM16, NO, NO, F::RGBA_UNORM16},
    {"RGBA_UNORM16", 4, 64, CT::UNORM16, NO, NO, NO},
    {"R_F16", 1, 16, CT::F16, F::R_F32, F::R_UNORM8, NO},
    {"RG_F16", 2, 32, CT::F16, F::RG_F32, F::RG_UNORM8, NO},
    {"RGB_F16", 3, 48, CT::F16, F::RGB_F32, F::RGB_UNORM8, F::RGBA_F16},
    {"RGBA_F16", 4, 64, CT::F16, F::RGBA_F32, F::RGBA_UNORM8, NO},
    {"R_F32", 1, 32, CT::F32, NO, F::R_UNORM8, NO},
    {"RG_F32", 2, 64, CT::F32, NO, F::RG_UNORM8, NO},
    {"RGB_F32", 3, 96, CT::F32, NO, F::RGB_UNORM8, F::RGBA_F32},
    {"RGBA_F32", 4, 128, CT::F32, NO, F::RGBA_UNORM8, NO},
    {"R_U8", 1, 8, CT::U8, NO, NO, NO},
    {"RG_U8", 2, 16, CT::U8, NO, NO, NO},
    {"RGB_U8", 3, 24, CT::U8, NO, NO, F::RGBA_U8},
    {"RGBA_U8", 4, 32, CT::U8, NO, NO, NO},
    {"R_U16", 1, 16, CT::U16, NO, NO, NO},
    {"RG_U16", 2, 32, CT::U16, NO, NO, NO},
    {"RGB_U16", 3, 48, CT::U16, NO, NO, F::RGBA_U16},
    {"RGBA_U16", 4, 64, CT::U16, NO, NO, NO},
    {"R_U32", 1, 32, CT::U32, NO, NO, NO},
    {"RG_U32", 2, 64, CT::U32, NO, NO, NO},
    {"RGB_U32", 3, 96, CT::U32, NO, NO, F::RGBA_U32},
    {"RGBA_U32", 4, 128, CT::U32, NO, NO, NO},
};
static_assert(std::size(FORMAT_TABLE) == IMAGE_FORMAT_COUNT, "one row per image format");

// Zero channels and zero bits make the size helpers give 0, and let image_layer_to_unorm8 turn
// this row away before it looks at the component type.
constexpr Image_Format_Info NO_FORMAT{"NONE", 0, 0, CT::UNORM8, NO, NO, NO};

// Re-initialises the layer under its own name with a buffer the conversion made. On failure
// the buffer is freed and the layer restored from the saved state.
bool replace_pixels(Image_Layer *layer, Image_Format format, u8 *buffer, u64 size) {
    // A copy, because image_layer_init takes the name as a view and clears the layer before
    // storing it.
    std::string name = layer->name;
    // The old pixels wait in saved while the layer is emptied; otherwise the image_layer_fini that
    // opens image_layer_init could free them, and a failure would have nothing to restore.
    Image_Layer saved = std::move(*layer);
    *layer = Image_Layer{};
    if (!image_layer_init(layer, name, format, saved.width, saved.height, {buffer, usize(size)}, Pixel_Mode::ADOPT)) {
        // A failed ADOPT never takes ownership, so the buffer is still ours to free, exactly once.
        pixels_free(buffer);
        *layer = std::move(saved);
        return false;
    }
    // Frees the old pixels if the layer owned them; borrowed ones stay with their owner.
    image_layer_fini(&saved);
    return true;
}

// Built from single bytes, low byte first, so the pointer needs no alignment.
u16 load_u16(const u8 *p) { return u16(p[0] | (p[1] << 8)); }
void store_u16(u8 *p, u16 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}
f32 load_f32(const u8 *p) {
    f32 v;
    // Copying avoids an unaligned or wrongly typed access into the byte buffer; the value is taken
    // in the machine's own byte order.
    std::memcpy(&v, p, 4);
    return v;
}
void store_f32(u8 *p, f32 v) { std::memcpy(p, &v, 4); }

// A plain 1/2.4 power curve that truncates rather than rounds: 0.5 becomes about 0.7492, times 255
// is 191.03, stored as 191. Results of 1 and above are capped at 255.
u8 unorm8_from_f32(f32 x) {
    constexpr f32 exponent = 1.0f / 2.4f;
    f32 p = std::pow(x, exponent);
    f32 m = p < 1.0f ? p : 1.0f;  // a NaN power fails the test and gives 1
    return u8(std::trunc(m * 255.0f));
}

f32 round_half(f32 x) { return half_to_float(float_to_half(x)); }

// Works as if each step were done in half precision, so results can differ from the f32 version.
// If the power rounds to 1285/2048, the product with 255 is about 159.998, which rounds to 160 in
// half precision before the truncation; without that rounding it would give 159.
u8 unorm8_from_f16(u16 h) {
    constexpr f32 exponent = 0.416748046875f;  // 1/2.4 in half precision
    f32 p = round_half(std::pow(half_to_float(h), exponent));
    f32 m = round_half(p < 1.0f ? p : 1.0f);
    f32 s = round_half(m * 255.0f);
    return u8(std::trunc(s));
}

}  // namespace

// --- pixel formats ---

const Image_Format_Info &image_format_info(Image_Format format) {
    usize i = usize(format);
    // A value outside the table still yields a valid reference, so callers test channels or bits
    // for 0 instead of a null.
    return i < IMAGE_FORMAT_COUNT ? FORMAT_TABLE[i] : NO_FORMAT;
}

bool image_format_valid(Image_Format format) { return usize(format) < IMAGE_FORMAT_COUNT; }

u32 image_format_component_bytes(Image_Format format) {
    const Image_Format_Info &info = image_format_info(format);
    // The test keeps NO_FORMAT from dividing by zero. RGB_F16 gives 48 / 3 / 8 = 2.
    return info.channels ? info.bits_per_pixel / info.channels / 8 : 0;
}

u64 image_format_byte_size(Image_Format format, u32 width, u32 height) {
    // Every format's pixel is a whole number of bytes. A size beyond 64 bits saturates, so no
    // slice or allocation can match it.
    u64 pixels = u64(width) * u64(height);
    u64 bytes = image_format_info(format).bits_per_pixel / 8;
    // The product of two 32-bit sides always fits 64 bits, so just the multiplication by the pixel
    // size can overflow. Testing bytes first avoids a division by zero.
    if (bytes && pixels > UINT64_MAX / bytes) return UINT64_MAX;
    return pixels * bytes;
}

Image_Format image_format_from(Component_Type component, u32 channels) {
    if (channels < 1 || channels > 4) return F::NONE;
    // Starts past SRGB and SRGBA, which share their component type and channel counts with
    // RGB_UNORM8 and RGBA_UNORM8 and would otherwise be found first.
    for (usize i = 2; i < IMAGE_FORMAT_COUNT; i++) {
        if (FORMAT_TABLE[i].component == component && FORMAT_TABLE[i].channels == channels) return Image_Format(i);
    }
    return F::NONE;
}

void format_value(std::string &out, const Image_Format &format) { out += image_format_info(format).name; }

// --- half precision ---

f32 half_to_float(u16 h) {
    u32 sign = u32(h & 0x8000) << 16;
    u32 exp = (h >> 10) & 0x1F;
    u32 mant = h & 0x3FF;
    u32 bits;
    if (exp == 0x1F) {
        // Infinity has a zero mantissa and stays infinity; a NaN keeps its payload bits.
        bits = sign | 0x7F800000u | (mant << 13);
    } else if (exp != 0) {
        // 112 is the difference of the exponent biases, 127 - 15, and 13 that of the mantissa
        // widths, 23 - 10. For 0x3C00 the exponent 15 becomes 127, which is 1.0.
        bits = sign | ((exp + 112) << 23) | (mant << 13);
    } else if (mant == 0) {
        bits = sign;
    } else {
        // Subnormal: normalise the mantissa.
        int shift = std::countl_zero(u32(mant)) - 21;  // leading zeros within the 10-bit field, plus one
        // The mask drops the leading one, which a normal f32 implies. For a mantissa of 1 the
        // shift is 10, leaving 0 with exponent 113 - 10 = 103, which is 2^-24.
        mant = (mant << shift) & 0x3FF;
        bits = sign | (u32(113 - shift) << 23) | (mant << 13);
    }
    return std::bit_cast<f32>(bits);
}

u16 float_to_half(f32 value) {
    u32 bits = std::bit_cast<u32>(value);
    u16 sign = u16((bits >> 16) & 0x8000);
    u32 exp = (bits >> 23) & 0xFF;
    u32 mant = bits & 0x7FFFFF;
    // Bit 0x200 keeps a NaN a NaN even when its payload sits entirely in the 13 bits shifted out;
    // without it the result would be infinity.
    if (exp == 0xFF) return u16(sign | 0x7C00 | (mant ? 0x200 | (mant >> 13) : 0));
    i32 e = i32(exp) - 127;
    if (e > 15) return u16(sign | 0x7C00);
    if (e >= -14) {
        // Normal: keep 10 mantissa bits and round on bit 12, ties away from zero. A carry
        // rolls into the exponent, up to infinity.
        u32 h = (u32(e + 15) << 10) | (mant >> 13);
        // For 65520 the truncated value is 0x7BFF and bit 12 is set, so the sum is 0x7C00,
        // infinity.
        h += (mant >> 12) & 1;
        return u16(sign | h);
    }
    if (e < -25) return sign;  // below half the smallest subnormal
    // Subnormal: value = m * 2^-24 with m = full mantissa >> (-e - 1 ... ); shift with rounding.
    u32 full = mant | 0x800000;  // 24 significant bits, value = full * 2^(e-23)
    // At e = -25 the shift is 24: h starts at 0 and the rounding bit, the leading one itself,
    // lifts it to 1, the smallest subnormal. At e = -15 a full mantissa can round up to 0x400,
    // which is correctly the smallest normal.
    u32 shift = u32(-14 - e) + 13;  // to units of 2^-24
    u32 h = full >> shift;
    h += (full >> (shift - 1)) & 1;
    return u16(sign | h);
}

// --- the model ---

u8 *pixels_allocate(u64 size, bool zeroed) {
    // Also turns away the saturated size of image_format_byte_size. A size of 0 asks for one byte,
    // so null means failure alone.
    if (size > u64(SIZE_MAX) - 16) return nullptr;
    usize n = usize(size ? size : 1);
    return static_cast<u8 *>(zeroed ? std::calloc(n, 1) : std::malloc(n));
}

// Pairs with the malloc and calloc above, so a buffer handed over with Pixel_Mode::ADOPT must come
// from pixels_allocate.
void pixels_free(u8 *pixels) { std::free(pixels); }

Image *image_new(std::string_view name) {
    Image *image = new (std::nothrow) Image{};
    if (!image) return nullptr;
    image->name = std::string(name);
    return image;
}

bool image_layer_init(Image_Layer *layer, std::string_view name, Image_Format format, u32 width, u32 height,
                      std::span<u8> pixels, Pixel_Mode mode) {
    // The layer must already be a valid one, if only an empty one, and neither name nor pixels may
    // point into what it owns, since that is released here.
    image_layer_fini(layer);
    if (!image_format_valid(format)) return false;
    layer->name = std::string(name);
    layer->format = format;
    layer->width = width;
    layer->height = height;
    u64 size = image_format_byte_size(format, width, height);
    switch (mode) {
    case Pixel_Mode::ADOPT:
    case Pixel_Mode::BORROW:
        // The span must match the format's size exactly. On a mismatch nothing has been adopted
        // and the caller keeps the buffer.
        if (pixels.size() != size) break;
        layer->pixels = pixels;
        layer->owns_pixels = mode == Pixel_Mode::ADOPT;
        return true;
    case Pixel_Mode::COPY: {
        // An empty span asks for a zeroed buffer of the full size instead of a copy.
        if (!pixels.empty() && pixels.size() != size) break;
        if (size == 0) {
            layer->owns_pixels = true;
            return true;
        }
        u8 *copy = pixels_allocate(size, pixels.empty());
        if (!copy) break;
        if (!pixels.empty()) std::memcpy(copy, pixels.data(), usize(size));
        layer->pixels = {copy, usize(size)};
        layer->owns_pixels = true;
        return true;
    }
    }
    // Clears the name, format and sides set above, so a failed layer is left empty.
    image_layer_fini(layer);
    return false;
}

void image_layer_fini(Image_Layer *layer) {
    if (layer->owns_pixels && layer->pixels.data()) pixels_free(layer->pixels.data());
    *layer = Image_Layer{};
}

bool image_layer_add_metadata(Image_Layer *layer, std::string_view key, std::string_view value) {
    // A key already present keeps its first value and the call returns false.
    return layer->metadata.try_emplace(std::string(key), value).second;
}

Image_Layer *image_find_layer(const Image *image, std::string_view name) {
    for (Image_Layer *layer : image->layers) {
        if (layer->name == name) return layer;
    }
    return nullptr;
}

Image_Layer *image_add_layer(Image *image, std::string_view name, Image_Format format, u32 width, u32 height,
                             std::span<u8> pixels, Pixel_Mode mode) {
    // Layer names are the lookup key, so they must be non-empty and unique within the image.
    if (name.empty() || image_find_layer(image, name)) return nullptr;
    Image_Layer *layer = new (std::nothrow) Image_Layer{};
    if (!layer) return nullptr;
    if (!image_layer_init(layer, name, format, width, height, pixels, mode)) {
        delete layer;
        return nullptr;
    }
    try {
        image->layers.push_back(layer);
    } catch (const std::bad_alloc &) {
        // Not listed, so not freed with the image: free it here.
        image_layer_fini(layer);
        delete layer;
        return nullptr;
    }
    return layer;
}

void image_fini(Image *image) {
    if (!image) return;
    for (Image_Layer *layer : image->layers) {
        image_layer_fini(layer);
        delete layer;
    }
    *image = Image{};
}

void image_free(Image *image) {
    if (!image) return;
    image_fini(image);
    delete image;
}

// --- conversions ---

bool image_layer_half_to_single(Image_Layer *layer) {
    const Image_Format_Info &info = image_format_info(layer->format);
    if (info.component != CT::F16 || info.single_twin == NO) return false;
    u64 count = u64(layer->width) * layer->height * info.channels;
    u8 *out = pixels_allocate(count * 4, false);
    if (!out) return false;
    const u8 *in = layer->pixels.data();
    for (u64 i = 0; i < count; i++) store_f32(out + i * 4, half_to_float(load_u16(in + i * 2)));
    return replace_pixels(layer, info.single_twin, out, count * 4);
}

bool image_layer_to_unorm8(Image_Layer *layer) {
    const Image_Format_Info &info = image_format_info(layer->format);
    if (info.channels == 0) return false;
    // Covers SRGB and SRGBA too; 16-bit normalised and integer formats are refused below.
    if (info.component == CT::UNORM8) return true;
    if (info.component != CT::F16 && info.component != CT::F32) return false;
    u64 count = u64(layer->width) * layer->height * info.channels;
    u8 *out = pixels_allocate(count, false);
    if (!out) return false;
    const u8 *in = layer->pixels.data();
    if (info.component == CT::F32) {
        for (u64 i = 0; i < count; i++) out[i] = unorm8_from_f32(load_f32(in + i * 4));
    } else {
        for (u64 i = 0; i < count; i++) out[i] = unorm8_from_f16(load_u16(in + i * 2));
    }
    return replace_pixels(layer, info.unorm8_twin, out, count);
}

bool image_layer_to_gpu(Image_Layer *layer, Context *stop) {
    const Image_Format_Info &info = image_format_info(layer->format);
    // Nothing to pad counts as success, and the layer stays untouched.
    if (info.channels != 3 || info.gpu_twin == NO) return true;
    u32 cb = image_format_component_bytes(layer->format);
    // The added component: opaque for the normalised and float formats, 0 for the integer ones.
    u8 alpha[4] = {};
    switch (info.component) {
    case CT::UNORM8: alpha[0] = 0xFF; break;
    case CT::UNORM16: alpha[0] = alpha[1] = 0xFF; break;
    case CT::F16: store_u16(alpha, 0x3C00); break;
    case CT::F32: store_f32(alpha, 1.0f); break;
    default: break;
    }
    u64 pixel_count = u64(layer->width) * layer->height;
    u64 size = pixel_count * 4 * cb;
    // Inside a read, the padded copy is charged to it; the pixels it replaces are given back.
    if (!read_charge(stop, size, core::format("its %v x %v pixels padded to four channels need", layer->width,
                                              layer->height)))
        return false;
    // Taken before replace_pixels gives the layer its new, larger span.
    const u64 replaced = layer->pixels.size();
    u8 *out = pixels_allocate(size, false);
    if (!out) {
        // No buffer was made, so its charge is returned before the failure is reported.
        read_release(size);
        read_out_of_memory();
        return false;
    }
    const u8 *in = layer->pixels.data();
    for (u64 i = 0; i < pixel_count; i++) {
        if (i % PIXELS_PER_STOP_CHECK == 0 && read_stop_requested(stop)) {
            pixels_free(out);
            return false;
        }
        // With two-byte components, pixel 1 moves from byte 6 to byte 8 and its alpha lands at
        // byte 14.
        std::memcpy(out + i * 4 * cb, in + i * 3 * cb, 3 * cb);
        std::memcpy(out + i * 4 * cb + 3 * cb, alpha, cb);
    }
    if (!replace_pixels(layer, info.gpu_twin, out, size)) return false;
    read_release(replaced);
    return true;
}

bool image_to_gpu(Image *image, Context *stop) {
    for (Image_Layer *layer : image->layers) {
        // Layers before the failing one stay converted; another call passes over them, as they now
        // have four channels.
        if (!image_layer_to_gpu(layer, stop)) return false;
    }
    return true;
}

}  // namespace kam
