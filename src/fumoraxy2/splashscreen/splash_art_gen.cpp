// Build tool: draws the splash screen's pictures (our own procedural fire and overlay), packs
// the animation frames as "frame<i>.jpg" into a zip archive of stored entries, and writes a C++
// file that holds the archive and the overlay PNG.
//   splash_art_gen <output.cpp> <frame count>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The callback for stb's writers. The encoder may deliver a file in several pieces, so each call
// adds to the end of the `Bytes` passed as `context` and leaves what is there.
void append(void *context, void *data, int size) {
    auto *out = static_cast<Bytes *>(context);
    out->insert(out->end(), static_cast<unsigned char *>(data), static_cast<unsigned char *>(data) + size);
}

// A looping fire: rising bands of heat whose shape repeats after `frames` frames.
Bytes fire_frame(int frame, int frames) {
    const int w = 640, h = 304;
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    // One full turn over the whole loop: with 30 frames a step is 12 degrees. Frame 30 would equal
    // frame 0, so the last frame runs on into the first without a jump. The product is a double
    // before the division, so no integer division takes place.
    const double t = 2 * M_PI * frame / frames;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = x / double(w), v = 1 - y / double(h);  // v = 0 at the bottom
            double heat = 0;
            // Four sines of rising frequency and falling weight (0.5, 0.25, 0.17, 0.125). Time
            // enters as a whole multiple k of `t`, which is what keeps every term periodic over
            // the loop.
            for (int k = 1; k <= 4; ++k)
                heat += std::sin(u * 9 * k + std::sin(v * 5 * k - t * k) * 1.5 + k) * (0.5 / k);
            // The sum lies within about -1.04 to 1.04, so the bracket stays between 0.08 and 1.12.
            // The power of 1 - v makes the top row black and lets the heat grow towards the
            // bottom.
            heat = (heat * 0.5 + 0.6) * std::pow(1 - v, 1.6) * 1.4;
            heat = std::fmin(std::fmax(heat, 0), 1);
            unsigned char *p = &rgb[(size_t(y) * w + x) * 3];
            // The colour runs from black through red and yellow towards white: red is full from
            // heat 0.56, green starts at 0.33 and is full at 0.89, blue starts at 0.8 and reaches
            // 102 at heat 1. The clamp of heat above keeps blue within a byte.
            p[0] = (unsigned char)(255 * std::fmin(1, heat * 1.8));
            p[1] = (unsigned char)(255 * std::fmin(1, std::fmax(0, heat * 1.8 - 0.6)));
            p[2] = (unsigned char)(255 * std::fmax(0, heat * 2 - 1.6));
        }
    Bytes jpg;
    stbi_write_jpg_to_func(append, &jpg, w, h, 3, rgb.data(), 85);
    return jpg;
}

// The overlay: a ring emblem over the picture, the caption band from row 304 to 343, a shadow
// fading out below it.
Bytes overlay_png() {
    const int w = 640, h = 440;
    // Filled with zeros, so the shadow rows below need to write alpha alone to be black.
    std::vector<unsigned char> rgba(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char *p = &rgba[(size_t(y) * w + x) * 4];
            if (y < 304) {
                const double d = std::hypot(x - 320.0, y - 140.0);
                // Full strength at distance 70 from the centre, falling to nothing 6 pixels to
                // either side; at distance 73 the ring is 0.5 and alpha 110.
                const double ring = std::fmax(0, 1 - std::fabs(d - 70) / 6);
                p[0] = p[1] = p[2] = 255;
                p[3] = (unsigned char)(220 * ring);
            } else if (y < 344) {
                p[0] = 0x1A, p[1] = 0x1B, p[2] = 0x1C, p[3] = 255;
            } else {
                // Alpha is 128 at row 344, 32 at row 392 and close to 0 at the last row, 439.
                p[3] = (unsigned char)(128 * std::pow(1 - (y - 344) / 96.0, 2));
            }
        }
    Bytes png;
    stbi_write_png_to_func(append, &png, w, h, 4, rgba.data(), w * 4);
    return png;
}

// Zip fields are little-endian; writing byte by byte gives that order on a host of either byte
// order. `put32` keeps it by sending the low half first.
void put16(Bytes *b, unsigned v) { b->push_back(v & 0xFF), b->push_back((v >> 8) & 0xFF); }
void put32(Bytes *b, uint32_t v) { put16(b, v & 0xFFFF), put16(b, v >> 16); }

// A zip archive of stored entries.
Bytes zip(const std::vector<std::pair<std::string, Bytes>> &files) {
    // `out` takes the local headers with their data while `central` gathers the directory records,
    // which must follow the last entry.
    Bytes out, central;
    for (const auto &[name, data] : files) {
        const uint32_t crc = uint32_t(crc32(0, data.data(), uInt(data.size())));
        // Taken before the local header is appended, because the directory record has to point at
        // the header's first byte.
        const uint32_t offset = uint32_t(out.size());
        // The time and date fields are constants, so equal pictures give equal archive bytes
        // whenever the tool runs. Method 0 means stored, hence the same length written twice
        // below, as packed and unpacked size.
        put32(&out, 0x04034b50), put16(&out, 10), put16(&out, 0), put16(&out, 0), put16(&out, 0), put16(&out, 0x21);
        put32(&out, crc), put32(&out, uint32_t(data.size())), put32(&out, uint32_t(data.size()));
        put16(&out, unsigned(name.size())), put16(&out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());
        put32(&central, 0x02014b50), put16(&central, 20), put16(&central, 10), put16(&central, 0), put16(&central, 0);
        put16(&central, 0), put16(&central, 0x21), put32(&central, crc), put32(&central, uint32_t(data.size()));
        put32(&central, uint32_t(data.size())), put16(&central, unsigned(name.size())), put16(&central, 0);
        put16(&central, 0), put16(&central, 0), put16(&central, 0), put32(&central, 0), put32(&central, offset);
        central.insert(central.end(), name.begin(), name.end());
    }
    // Measured before the directory is appended; the end record needs the place where the
    // directory starts.
    const uint32_t central_offset = uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    put32(&out, 0x06054b50), put16(&out, 0), put16(&out, 0), put16(&out, unsigned(files.size()));
    put16(&out, unsigned(files.size())), put32(&out, uint32_t(central.size())), put32(&out, central_offset), put16(&out, 0);
    return out;
}

// Writes the bytes as adjacent string literals of 64 bytes a line, which the C++ compiler joins.
// Each byte is a hex escape, and the next backslash ends the one before, so no byte can run into
// its neighbour or close the literal. The literal carries an extra terminating zero, so the span
// is given the true size.
void write_array(FILE *f, const char *name, const Bytes &b) {
    std::fprintf(f, "static const char %s_data[] =\n", name);
    for (size_t i = 0; i < b.size(); i += 64) {
        std::fputc('"', f);
        for (size_t j = i; j < b.size() && j < i + 64; ++j) std::fprintf(f, "\\x%02x", b[j]);
        std::fputs("\"\n", f);
    }
    std::fprintf(f, ";\nstd::span<const core::u8> %s() {\n    return {reinterpret_cast<const core::u8 *>(%s_data), %zu};\n}\n\n",
                 name, name, b.size());
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: splash_art_gen <output.cpp> <frame count>\n");
        return 2;
    }
    const int frames = std::atoi(argv[2]);
    std::vector<std::pair<std::string, Bytes>> files;
    for (int i = 0; i < frames; ++i) files.emplace_back("frame" + std::to_string(i) + ".jpg", fire_frame(i, frames));
    FILE *f = std::fopen(argv[1], "w");
    if (!f) return 1;
    std::fputs("// Generated by splash_art_gen: the splash screen's pictures.\n#include \"fumoraxy2/splashscreen/splashscreen.h\"\n\nnamespace splashscreen {\n\n", f);
    write_array(f, "splash_archive", zip(files));
    write_array(f, "splash_overlay_png", overlay_png());
    std::fputs("}  // namespace splashscreen\n", f);
    // Closing flushes the buffered text, so a write that fails this late still turns into exit
    // code 1.
    return std::fclose(f) == 0 ? 0 : 1;
}
