// Shared set-up of the asset-package tests: a task pool, a file system with the memory mount,
// an asset context, a temporary folder, and the ImageMagick helpers of the interop tests.
#pragma once

#include "kam/image_codec.h"
#include "kam/kam.h"
#include "support/test_support.h"

#include "core/log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace kam_test {

using core::u16;
using core::u32;
using core::u64;
using core::u8;

// Every log line while it lives (reads run on the pool's workers).
struct Log_Capture {
    std::mutex mutex;
    std::vector<core::Log_Message> messages;
    Log_Capture() {
        (void)core::set_log_sink(
            [](void *user, const core::Log_Message &m) {
                auto *self = static_cast<Log_Capture *>(user);
                std::lock_guard lock(self->mutex);
                self->messages.push_back(m);
            },
            this);
    }
    ~Log_Capture() { (void)core::set_log_sink(nullptr, nullptr); }
    bool has(std::string_view text) {
        std::lock_guard lock(mutex);
        for (const core::Log_Message &m : messages) {
            if (m.text.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

// The task pool for a whole suite.
class Pool_Test : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(kts::init(4)); }
    static void TearDownTestSuite() { kts::fini(); }
};

// A started file system and asset context per test.
class Kam_Test : public Pool_Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A native file in the test's folder, as a full path of the "sys" mount.
    std::string file(const std::string &name) const { return tmp.file(name); }
    bool write_file(const std::string &name, const std::vector<u8> &bytes) const;
    std::vector<u8> read_file(const std::string &name) const;

    // A read of a model of kind `want` through the asset context; *model (when given) gets the
    // model, valid until the next read_model or the end of the test.
    kam::Status read_model(const std::string &path, kam::Model_Kind want, std::string_view handler, u64 flags,
                           void **model = nullptr);
    // Runs a reader's read on a stream over the bytes, without the registry's content tests
    // (which end the search on files shorter than the longest test). *model gets the model,
    // freed with `free` at the next call or the end of the test.
    bool read_direct(kam::Read_Proc read, kam::Free_Proc free, const std::vector<u8> &bytes, u64 flags,
                     void **model);
    // A write through the asset context, waited for.
    kam::Status write_model(const std::string &path, std::string_view handler, void *model, u64 flags = 0);

    fumo_test::Temp_Dir tmp;
    kam::Resource *last_read = nullptr;
    void *direct_model = nullptr;
    kam::Free_Proc direct_free = nullptr;
    kio::Context kio_ctx;
    kam::Context ctx;
    bool started = false;
};

// A native file's bytes (empty when it cannot be read).
std::vector<u8> read_native(const std::string &path);

// --- images ---

// An image with one layer "main" holding a copy of the bytes.
kam::Image *make_image(kam::Image_Format format, u32 width, u32 height, const std::vector<u8> &pixels);
// A layer of a deterministic pattern: every component a different, mixed value.
std::vector<u8> pattern(kam::Image_Format format, u32 width, u32 height, u32 seed = 1);

// --- ImageMagick ---

// Runs a command line, returns its exit status; *out gets its standard output.
int run(const std::string &command, std::string *out = nullptr);
bool have_imagemagick();

struct Identified {
    u32 width = 0;
    u32 height = 0;
    u32 depth = 0;        // bits per channel
    std::string channels; // "srgb", "srgba", "gray", "graya" ...
};
// `identify` of a file; false when it cannot read it.
bool identify(const std::string &path, Identified *out);
// The file's pixels as ImageMagick decodes them, as raw samples of `map` ("RGBA", "RGB", "I",
// "IA"...) at `depth` bits (8 or 16, little-endian for 16) or as floats with depth 32.
// `options` go before the output (such as "-set colorspace sRGB" to take HDR values as stored).
bool magick_pixels(const std::string &path, const std::string &map, u32 depth, std::vector<u8> *out,
                   const std::string &options = "");
// Makes a file with ImageMagick from raw samples (same conventions as magick_pixels); extra
// options go before the output name.
bool magick_write(const std::vector<u8> &raw, u32 width, u32 height, const std::string &map, u32 depth,
                  const std::string &options, const std::string &path);

}  // namespace kam_test
