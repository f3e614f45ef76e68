#include "recording_backend.h"

using namespace kri;
using kri_test::Log_Capture;

TEST(Context, BackEndNamesAreMatchedExactly) {
    struct Case {
        std::string_view name;
        bool says_unknown;
    };
    const Case cases[] = {{"", true}, {"KRI-GL", true}, {"kri-gl ", true}, {"gl", true},
                          {"kri-null", false}, {"kri-debug", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Log_Capture log;
        Context ctx;
        EXPECT_FALSE(init(&ctx, c.name, {}));
        if (c.says_unknown) {
            EXPECT_EQ(log.lines, (std::vector<std::string>{"ERROR: Unknown rendering backend: " + std::string(c.name)}));
        } else {
            // Both report a state size of 0: refused without a message, nothing left behind.
            EXPECT_TRUE(log.lines.empty());
            EXPECT_EQ(ctx.queue.commands.data, nullptr);
            EXPECT_EQ(ctx.staging.oldest, nullptr);
        }
    }
}

TEST(Context, StartUpCompletesTheDeviceAndLogsIt) {
    struct Case {
        Device_Vendor vendor;
        std::string model;
        bool has_driver;
        Driver driver;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {Device_Vendor::NVIDIA, "GeForce RTX 3080", true, {{536, 23, 99, 0}, 2},
         {"ERROR: Could not determine GPU platform",
          "INFO : Rendering using [Recording] [1.0] on [DISCRETE] [UNKNOWN] [NVIDIA] [GeForce RTX 3080] driver [536.23]"}},
        {Device_Vendor::INTEL, "", false, {},
         {"ERROR: Could not determine GPU model", "ERROR: Could not determine GPU platform",
          "ERROR: Could not determine GPU driver",
          "INFO : Rendering using [Recording] [1.0] on [INTEGRATED] [UNKNOWN] [INTEL] [] driver []"}},
        {Device_Vendor::UNKNOWN, "llvmpipe (LLVM 15.0.6, 256 bits)", true, {{22, 3, 6, 0}, 3},
         {"ERROR: Could not determine GPU vendor", "ERROR: Could not determine GPU platform",
          "INFO : Rendering using [Recording] [1.0] on [UNKNOWN] [UNKNOWN] [UNKNOWN] [llvmpipe (LLVM 15.0.6, 256 bits)] "
          "driver [22.3.6]"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        static const Case *current;
        current = &c;
        Backend b = kri_test::recording_backend();
        b.device = [](void *) {
            Device d;
            d.vendor = current->vendor;
            d.model = current->model;
            d.has_driver = current->has_driver;
            d.driver = current->driver;
            return d;
        };
        Log_Capture log(core::Log_Level::Info);
        Context ctx;
        ASSERT_TRUE(init_with_backend(&ctx, b, {}));
        EXPECT_EQ(log.lines, c.expected);
        fini(&ctx);
    }
}

TEST(Context, StartsWithItsSwapchainAndBeltAndStopsCleanly) {
    Log_Capture log;
    Context ctx;
    ASSERT_TRUE(init_with_backend(&ctx, kri_test::recording_backend(), {}));
    EXPECT_TRUE(log.contains("DEBUG: Initialized KRI in "));
    auto *rec = kri_test::recording(&ctx);
    // init submits once so the belt heap exists and its mapping is known.
    ASSERT_EQ(rec->records.size(), 1u);
    EXPECT_EQ(rec->records[0].as<Cmd_Initialize>().resource.object, ctx.belt_heap);
    EXPECT_NE(ctx.belt_mapping, nullptr);
    EXPECT_EQ(ctx.belt_buffer->allocated, BELT_SIZE);
    EXPECT_EQ(label_name(&ctx.swapchain_texture->header), "Swapchain");
    EXPECT_EQ(label_name(&ctx.swapchain_target->header), "Swapchain");
    EXPECT_EQ(label_name(&ctx.belt_buffer->header), "Belt");
    EXPECT_EQ(ctx.swapchain_target->attachments[0].texture, ctx.swapchain_texture);
    for (usize k = 0; k < usize(Pool_Kind::Count); ++k) EXPECT_EQ(ctx.pools[k].capacity, pool_capacity(Pool_Kind(k)));
    // The back end's texture block is appended to the texture pools' elements.
    EXPECT_EQ(pool_of(&ctx, Pool_Kind::Texture_2D)->stride, 640u + 32u);

    // Work left at shutdown is submitted, promises are released and every heap is destroyed.
    Texture *t = queue_create_texture(&ctx, {2, 2, 1}, Texture_Format::R_F32, "Left");
    std::vector<float> texels(4, 0.5f);
    ASSERT_TRUE(queue_upload_texture(&ctx, t, texels.data(), 16, nullptr));
    ASSERT_NE(queue_create_buffer(&ctx, 0, 64, "Left"), nullptr);
    rec->records.clear();
    fini(&ctx);
    EXPECT_EQ(ctx.backend_data, nullptr);
    EXPECT_EQ(ctx.staging.oldest, nullptr);
    EXPECT_TRUE(ctx.label_groups.empty());
}
