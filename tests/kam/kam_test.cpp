/*
 * Gives tests a fixture that starts and stops the storage and asset contexts around each test,
 * plus free helpers that make pixels and drive ImageMagick's command line. The fixture keeps the
 * latest read and the latest directly decoded model, and the next call of the same kind or the
 * teardown releases them. The ImageMagick helpers build a shell command, pass it to one runner
 * that captures standard output in a temporary file, and treat a nonzero status as failure.
 */
#include "kam_test.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kam_test {

void Kam_Test::SetUp() {
    ASSERT_TRUE(kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
    ASSERT_TRUE(kam::init(&ctx, kts::context(), &kio_ctx));
    // Set last because a failed ASSERT returns early and GoogleTest still calls TearDown, which
    // must then skip contexts that were not fully set up.
    started = true;
}

void Kam_Test::TearDown() {
    if (!started) return;
    kam::dispose(last_read);
    if (direct_model) direct_free(&ctx, direct_model);
    // Every read a test made is given up by now: none may still hold its asset.
    kam::wait_for_requests(&ctx);
    EXPECT_EQ(kam::cached_asset_count(&ctx), 0u);
    // Reverse order of SetUp: ctx was initialised with a pointer to kio_ctx, so it has to end
    // first.
    kam::fini(&ctx);
    kio::fini(&kio_ctx);
}

// The resource stays in last_read after the return, so use *model only until the next read_model
// or TearDown disposes it.
kam::Status Kam_Test::read_model(const std::string &path, kam::Model_Kind want, std::string_view handler, u64 flags,
                                 void **model) {
    kam::dispose(last_read);
    last_read = kam::read_file(&ctx, path, want, handler, flags);
    kam::Status status = kam::resource_wait_status(last_read);
    if (model) *model = kam::resource_wait(last_read);
    return status;
}

bool Kam_Test::read_direct(kam::Read_Proc read, kam::Free_Proc free, const std::vector<u8> &bytes, u64 flags,
                           void **model) {
    // The old model must go through the free procedure it came with, so this runs before
    // direct_free is replaced. Clearing the pointer next keeps an early return below from leaving
    // a freed model for TearDown to free again.
    if (direct_model) direct_free(&ctx, direct_model);
    direct_model = nullptr;
    direct_free = free;
    if (!write_file("direct.bin", bytes)) return false;
    kio::Stream *stream = nullptr;
    if (!kio::stream_open_file(&kio_ctx, file("direct.bin"), kio::Stream_Flag::READ, std::nullopt, &stream)) {
        return false;
    }
    // A failed read may still have set direct_model; it is kept and handed out either way, and
    // freed later. The two earlier failure returns leave *model untouched.
    bool ok = read(&ctx, stream, flags, &direct_model);
    kio::stream_close(stream);
    *model = direct_model;
    return ok;
}

kam::Status Kam_Test::write_model(const std::string &path, std::string_view handler, void *model, u64 flags) {
    kam::Resource *r = kam::write_file(&ctx, path, handler, model, flags);
    kam::Status status = kam::resource_wait_status(r);
    kam::dispose(r);
    return status;
}

bool Kam_Test::write_file(const std::string &name, const std::vector<u8> &bytes) const {
    return fumo_test::write_native_file(tmp.path / name, std::string(bytes.begin(), bytes.end()));
}

std::vector<u8> Kam_Test::read_file(const std::string &name) const {
    std::string s = fumo_test::read_native_file(tmp.path / name);
    return std::vector<u8>(s.begin(), s.end());
}

std::vector<u8> read_native(const std::string &path) {
    std::string s = fumo_test::read_native_file(path);
    return std::vector<u8>(s.begin(), s.end());
}

// The caller owns the result and releases it with image_free; a layer that can't be added gives
// nullptr.
kam::Image *make_image(kam::Image_Format format, u32 width, u32 height, const std::vector<u8> &pixels) {
    kam::Image *image = kam::image_new("");
    std::vector<u8> copy = pixels;
    if (!kam::image_add_layer(image, "main", format, width, height, copy, kam::Pixel_Mode::COPY)) {
        kam::image_free(image);
        return nullptr;
    }
    return image;
}

// Repeatable noise: the same seed and format give the same bytes, in the host's byte order.
std::vector<u8> pattern(kam::Image_Format format, u32 width, u32 height, u32 seed) {
    const kam::Image_Format_Info &info = kam::image_format_info(format);
    u64 count = u64(width) * height * info.channels;
    std::vector<u8> out(kam::image_format_byte_size(format, width, height));
    u32 state = seed * 2654435761u + 12345;
    for (u64 i = 0; i < count; i++) {
        // Unsigned arithmetic wraps modulo 2^32. Seed 0 starts at 12345, steps to 87628868, and
        // the shift by 8 gives 342300, so the first 8-bit sample is 28. The shift drops the low
        // bits, which repeat with short periods in such a generator.
        state = state * 1664525u + 1013904223u;
        u32 r = state >> 8;
        switch (info.component) {
        case kam::Component_Type::UNORM8:
        case kam::Component_Type::U8: out[i] = u8(r); break;
        case kam::Component_Type::UNORM16:
        case kam::Component_Type::U16: {
            u16 v = u16(r);
            std::memcpy(&out[i * 2], &v, 2);
            break;
        }
        case kam::Component_Type::F16: {
            u16 v = kam::float_to_half(float(r % 4096) / 1024.0f);
            std::memcpy(&out[i * 2], &v, 2);
            break;
        }
        case kam::Component_Type::F32: {
            float v = float(r % 65536) / 4096.0f;
            std::memcpy(&out[i * 4], &v, 4);
            break;
        }
        case kam::Component_Type::U32: std::memcpy(&out[i * 4], &state, 4); break;
        }
    }
    return out;
}

// Returns the raw std::system status, so compare it only with 0. The shell parses the command, so
// paths in it must already be quoted.
int run(const std::string &command, std::string *out) {
    // Output goes through a file so that binary samples arrive unchanged.
    static std::atomic<int> counter{0};
    std::filesystem::path capture =
        std::filesystem::temp_directory_path() / ("kam_test_run_" + std::to_string(core::current_thread_id()) + "_" +
                                                  std::to_string(counter++));
    int status = std::system((command + " >'" + capture.string() + "' 2>/dev/null").c_str());
    if (out) *out = fumo_test::read_native_file(capture);
    std::filesystem::remove(capture);
    return status;
}

bool have_imagemagick() {
    static const bool found = run("identify -version") == 0 && run("convert -version") == 0;
    return found;
}

namespace {

// A single quote can't be escaped inside single quotes, so it closes the string, adds an escaped
// quote and reopens: it's becomes 'it'\''s'.
std::string quote(const std::string &s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Depth 32 means float samples; other depths are integers.
std::string raw_options(u32 depth) {
    if (depth == 32) return "-depth 32 -define quantum:format=floating-point -endian LSB";
    return "-depth " + std::to_string(depth) + " -endian LSB";
}

}  // namespace

bool identify(const std::string &path, Identified *out) {
    std::string text;
    if (run("identify -format '%w %h %z %[channels]' " + quote(path), &text) != 0) return false;
    char channels[64] = {};
    // The width 63 leaves room for the terminator in the 64-byte buffer, and reading stops at the
    // first whitespace.
    if (std::sscanf(text.c_str(), "%u %u %u %63s", &out->width, &out->height, &out->depth, channels) != 4) {
        return false;
    }
    out->channels = channels;
    return true;
}

bool magick_pixels(const std::string &path, const std::string &map, u32 depth, std::vector<u8> *out,
                   const std::string &options) {
    std::string lower;
    for (char c : map) lower += char(std::tolower(c));
    std::string text;
    // The options follow the input so they act on the decoded image, and they are left unquoted so
    // one string can carry several arguments.
    if (run("convert " + quote(path) + " " + options + " " + raw_options(depth) + " " + lower + ":-", &text) != 0) {
        return false;
    }
    out->assign(text.begin(), text.end());
    return true;
}

bool magick_write(const std::vector<u8> &raw, u32 width, u32 height, const std::string &map, u32 depth,
                  const std::string &options, const std::string &path) {
    std::string raw_path = path + ".raw";
    if (!fumo_test::write_native_file(raw_path, std::string(raw.begin(), raw.end()))) return false;
    std::string lower;
    for (char c : map) lower += char(std::tolower(c));
    // Raw samples have no header, so size, depth and layout must come before the input: 11x7 rgb
    // at depth 16 needs 462 bytes.
    std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) + " " +
                          raw_options(depth) + " " + lower + ":" + quote(raw_path) + " " + options + " " + quote(path);
    bool ok = run(command) == 0;
    std::filesystem::remove(raw_path);
    return ok;
}

}  // namespace kam_test
