// Gradient evaluation in the five colour spaces, sampling, key lists and orders, and the
// gradient hash.
#include "color_gradient/color_gradient.h"

#include "core/hash.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace color_gradient {

namespace {

// The two exponents are reciprocals, so decoding and then encoding gives a component back. They
// need components of 0 or more: std::pow of a negative number with a fractional exponent is NaN.
constexpr f64 decode_power = 2.2;
constexpr f64 encode_power = 1 / 2.2;

f64 lerp(f64 a, f64 b, f64 u) { return (1 - u) * a + u * b; }

// Floors rather than truncates, so a negative value wraps upward: -0.25 gives 0.75.
f64 frac(f64 x) { return x - std::floor(x); }

struct Hsv {
    f64 h = 0, s = 0, v = 0;
};

Hsv to_hsv(const Color &c) {
    const f64 r = c[0], g = c[1], b = c[2];
    const f64 mx = std::max({r, g, b});
    const f64 mn = std::min({r, g, b});
    Hsv out;
    out.v = mx;
    // Equal components skip both divisions, leaving hue and saturation 0 for greys.
    if (mx > mn) {
        const f64 chroma = mx - mn;
        f64 h;
        // Red, green and blue maxima centre on hues 0, 1/3 and 2/3. For (1, 0, 0.5) this gives
        // -0.083, which the floor below wraps to 0.917.
        if (r == mx) h = ((g - b) / chroma) / 6;
        else if (g == mx) h = ((b - r) / chroma + 2) / 6;
        else h = ((r - g) / chroma + 4) / 6;
        out.h = h - std::floor(h);
        out.s = chroma / mx;
    }
    return out;
}

// Hue along the shorter arc of the colour circle; the result may exceed 1.
f64 blend_hue(f64 h0, f64 h1, f64 u) {
    // A gap over half a turn is crossed by lifting the smaller hue one turn: 0.1 to 0.9 at u =
    // 0.25 gives 1.1 + 0.25 * (0.9 - 1.1) = 1.05.
    if (h0 <= h1) return h1 - h0 > 0.5 ? (1 + h0) + u * (h1 - 1 - h0) : h0 + u * (h1 - h0);
    // The same with the ends swapped, hence the weight 1 - u: u = 0 still yields h0.
    return h0 - h1 > 0.5 ? (1 + h1) + (1 - u) * (h0 - 1 - h1) : h1 + (1 - u) * (h0 - h1);
}

f64 hsv_channel(f64 h, f64 s, f64 v, f64 shift) {
    // Takes the fraction because blend_hue can return more than 1.
    const f64 f = frac(h + shift);
    // The clamped term is 1 within a sixth of a turn of f = 0, 0 from 1/3 to 2/3, and a ramp
    // between (f = 0.25 gives 0.5). Saturation fades it towards 1, then v scales it.
    return v * (1 - s + s * std::clamp(std::abs(6 * f - 3) - 1, 0.0, 1.0));
}

Color blend_hsv(const Color &c0, const Color &c1, f64 u) {
    const Hsv a = to_hsv(c0), b = to_hsv(c1);
    // A grey key takes part with hue 0, so blue (2/3) to white is at hue 0.833 halfway.
    const f64 h = blend_hue(a.h, b.h, u);
    const f64 s = lerp(a.s, b.s, u);
    const f64 v = lerp(a.v, b.v, u);
    return {hsv_channel(h, s, v, 1), hsv_channel(h, s, v, 2.0 / 3.0), hsv_channel(h, s, v, 1.0 / 3.0),
            lerp(c0[3], c1[3], u)};
}

using Vec3 = std::array<f64, 3>;

// Linear sRGB to Oklab and back, with the published matrices.
Vec3 linear_srgb_to_oklab(const Vec3 &c) {
    const f64 l = std::cbrt(0.4122214708 * c[0] + 0.5363325363 * c[1] + 0.0514459929 * c[2]);
    const f64 m = std::cbrt(0.2119034982 * c[0] + 0.6806995451 * c[1] + 0.1073969566 * c[2]);
    const f64 s = std::cbrt(0.0883024619 * c[0] + 0.2817188376 * c[1] + 0.6299787005 * c[2]);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Vec3 oklab_to_linear_srgb(const Vec3 &c) {
    const f64 l_ = c[0] + 0.3963377774 * c[1] + 0.2158037573 * c[2];
    const f64 m_ = c[0] - 0.1055613458 * c[1] - 0.0638541728 * c[2];
    const f64 s_ = c[0] - 0.0894841775 * c[1] - 1.2914855480 * c[2];
    // Cubing undoes the cube roots taken in linear_srgb_to_oklab.
    const f64 l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

Color blend_oklab(const Color &c0, const Color &c1, f64 u) {
    auto decode = [](const Color &c) {
        return Vec3{std::pow(c[0], decode_power), std::pow(c[1], decode_power), std::pow(c[2], decode_power)};
    };
    const Vec3 a = linear_srgb_to_oklab(decode(c0));
    const Vec3 b = linear_srgb_to_oklab(decode(c1));
    const Vec3 mixed = oklab_to_linear_srgb({lerp(a[0], b[0], u), lerp(a[1], b[1], u), lerp(a[2], b[2], u)});
    // Alpha follows the power curve but bypasses the matrices and the clamp.
    const f64 alpha = lerp(std::pow(c0[3], decode_power), std::pow(c1[3], decode_power), u);
    Color out;
    // A mix in Oklab can leave the sRGB range; clamping comes before the encoding because std::pow
    // would turn a negative component into NaN.
    for (usize i = 0; i < 3; i++) out[i] = std::pow(std::clamp(mixed[i], 0.0, 1.0), encode_power);
    out[3] = std::pow(alpha, encode_power);
    return out;
}

Color blend(Color_Space space, const Color &c0, const Color &c1, f64 u) {
    Color out = {};
    switch (space) {
    case Color_Space::sRGB:
        for (usize i = 0; i < 4; i++) out[i] = lerp(c0[i], c1[i], u);
        return out;
    case Color_Space::RGB:
        // Mixes decoded values, alpha included: halfway from 0 to 1 gives about 0.73, where the
        // sRGB case, which mixes the stored values, gives 0.5.
        for (usize i = 0; i < 4; i++)
            out[i] = std::pow(lerp(std::pow(c0[i], decode_power), std::pow(c1[i], decode_power), u), encode_power);
        return out;
    case Color_Space::HSV: return blend_hsv(c0, c1, u);
    // The earlier key's colour holds until x reaches the next key's position, where get_color_at
    // moves on to the next segment.
    case Color_Space::Constant: return c0;
    case Color_Space::OKLab: return blend_oklab(c0, c1, u);
    }
    return out;  // a colour space outside the enumeration
}

void put_f64(u64 *h, f64 v) {
    u8 bytes[8];
    // Hashes the bit pattern, so 0.0 and -0.0 count as different.
    std::memcpy(bytes, &v, 8);  // little-endian on every supported machine
    *h = core::fnv1_64(bytes, *h);
}

}  // namespace

namespace {

// A strict weak order even with NaN, which files can hold (and grey keys with negative
// components make for hue and saturation): NaN sorts last.
bool less_nan_last(f64 a, f64 b) {
    // Testing a first makes two NaNs equivalent. With a plain <, NaN would be equivalent to every
    // number, which breaks the ordering std::stable_sort requires.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

f64 luminance(const Key &k) { return 0.2126 * k.color[0] + 0.7152 * k.color[1] + 0.0722 * k.color[2]; }

template <class Less> std::vector<Key> sorted_copy(const Color_Gradient &gradient, Less less) {
    std::vector<Key> keys = gradient.keys;
    // Stability matters for keys sharing a position: their array order decides which colour ends
    // one segment and which starts the next.
    std::stable_sort(keys.begin(), keys.end(), less);
    return keys;
}

}  // namespace

bool key_less_by_position(const Key &a, const Key &b) { return less_nan_last(a.position, b.position); }
bool key_less_by_luminance(const Key &a, const Key &b) { return less_nan_last(luminance(a), luminance(b)); }
// Greys and pure red both have hue 0, so they stay in array order among themselves.
bool key_less_by_hue(const Key &a, const Key &b) { return less_nan_last(to_hsv(a.color).h, to_hsv(b.color).h); }
bool key_less_by_saturation(const Key &a, const Key &b) {
    return less_nan_last(to_hsv(a.color).s, to_hsv(b.color).s);
}

std::vector<Key> get_keys_sorted(const Color_Gradient &gradient) { return sorted_copy(gradient, key_less_by_position); }
std::vector<Key> get_keys_sorted_by_luminance(const Color_Gradient &gradient) {
    return sorted_copy(gradient, key_less_by_luminance);
}
std::vector<Key> get_keys_sorted_by_hue(const Color_Gradient &gradient) { return sorted_copy(gradient, key_less_by_hue); }
std::vector<Key> get_keys_sorted_by_saturation(const Color_Gradient &gradient) {
    return sorted_copy(gradient, key_less_by_saturation);
}

Color get_color_at(const Color_Gradient &gradient, f64 x, std::optional<std::span<const Key>> sorted_keys) {
    // Declared outside the branch because the span refers to its storage until the function
    // returns.
    std::vector<Key> own;
    // Tests whether a span was passed, not whether it has keys: an empty span gives the grey ramp
    // even if the gradient has keys.
    if (!sorted_keys) {
        own = get_keys_sorted(gradient);
        sorted_keys = own;
    }
    const std::span<const Key> keys = *sorted_keys;
    // 1. a grey ramp
    if (keys.empty()) return {x, x, x, 1};
    // 2. outside the keys (written so that NaN positions and NaN x end here too)
    if (!(x > keys.front().position)) return keys.front().color;
    // Past this test the last key lies above x, which keeps the scan below inside the array. A
    // single key has always returned by here.
    if (!(x < keys.back().position)) return keys.back().color;
    // 3. the segment: keys[0] < x < keys[n - 1], so some later key lies above x
    usize i = 1;
    while (!(keys[i].position > x)) i++;
    // With keys at 0, 0.5 (A), 0.5 (B) and 1, x just below 0.5 blends towards A, while x = 0.5
    // starts from B.
    const Key &k0 = keys[i - 1];
    const Key &k1 = keys[i];
    // The divisor is positive, since k0.position <= x < k1.position. Keys at 0.2 and 0.6 with x =
    // 0.3 give u = 0.25.
    const f64 u = (x - k0.position) / (k1.position - k0.position);
    // 4.
    return blend(gradient.color_space, k0.color, k1.color, u);
}

void sample_to_array(const Color_Gradient &gradient, std::span<Color> out) {
    if (out.empty()) return;
    // Sorted once here; otherwise get_color_at would sort a copy for each element.
    const std::vector<Key> sorted = get_keys_sorted(gradient);
    // Each position from its index: summing the step would end just short of 1.
    const f64 last = out.size() > 1 ? static_cast<f64>(out.size() - 1) : 1.0;
    // Five elements fall at 0, 0.25, 0.5, 0.75 and 1.
    for (usize i = 0; i < out.size(); i++)
        out[i] = get_color_at(gradient, static_cast<f64>(i) / last, std::span<const Key>(sorted));
}

std::vector<f64> get_positions(const Color_Gradient &gradient) {
    std::vector<f64> out;
    out.reserve(gradient.keys.size());
    for (const Key &k : gradient.keys) out.push_back(k.position);
    return out;
}

std::vector<Color> get_colors(const Color_Gradient &gradient) {
    std::vector<Color> out;
    out.reserve(gradient.keys.size());
    for (const Key &k : gradient.keys) out.push_back(k.color);
    return out;
}

void set_positions(Color_Gradient *gradient, std::span<const f64> positions) {
    // A shorter list drops the keys at the end together with their colours; added keys have alpha
    // 0 until set_colors fills them.
    gradient->keys.resize(positions.size());
    for (usize i = 0; i < positions.size(); i++) gradient->keys[i].position = positions[i];
}

void set_colors(Color_Gradient *gradient, std::span<const Color> colors) {
    gradient->keys.resize(colors.size());
    for (usize i = 0; i < colors.size(); i++) gradient->keys[i].color = colors[i];
}

void delete_color_gradient(Color_Gradient *gradient) {
    // clear alone keeps the capacity, so shrink_to_fit follows to ask for the memory back. The
    // colour space is untouched.
    gradient->keys.clear();
    gradient->keys.shrink_to_fit();
}

u64 hash_color_gradient(const Color_Gradient &gradient) {
    const u8 space = static_cast<u8>(gradient.color_space);
    u64 h = core::fnv1_64({&space, 1});
    // Keys are hashed unsorted, so swapping two keys changes the hash even where the evaluated
    // colours stay the same.
    for (const Key &k : gradient.keys) {
        for (f64 c : k.color) put_f64(&h, c);
        put_f64(&h, k.position);
    }
    return h;
}

}  // namespace color_gradient
