/*
 * Checks how a context starts and stops, and how the graphics device it runs on is identified.
 * Start-up is tried by back-end name and with a recording back end, whose device callback can be
 * replaced to feed in chosen hardware. Vendor, model and driver then go through the same
 * completion and logging as a real device's would, and the results are read from captured log
 * lines. The later cases call the platform lookup and the JSON5 parser beneath it directly, with
 * no context.
 */
#include "recording_backend.h"

using namespace kri;
using kri_test::Log_Capture;

// Wrong case, a trailing space and a shortened name must all count as unknown. init returns false
// for every row, so only the log tells an unknown name from a known back end that is refused.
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

// Facts that cannot be determined cost one error line each, in the order vendor, model, platform,
// driver, but never stop start-up. The number after a driver's four parts says how many are
// printed: {536, 23, 99, 0} with 2 gives 536.23. The class follows from the vendor even when the
// platform stays unknown.
TEST(Context, StartUpCompletesTheDeviceAndLogsIt) {
    struct Case {
        Device_Vendor vendor;
        std::string model;
        bool has_driver;
        Driver driver;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {Device_Vendor::NVIDIA, "GeForce RTX 9999", true, {{536, 23, 99, 0}, 2},
         {"ERROR: Could not determine GPU platform",
          "INFO : Rendering using [Recording] [1.0] on [DISCRETE] [UNKNOWN] [NVIDIA] [GeForce RTX 9999] driver [536.23]"}},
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
        // Being static, it can be read by the lambda below without a capture. It is assigned
        // separately because a static's initializer runs only once and would keep the first case
        // for all passes.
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
        // Info level keeps out the debug line that start-up also writes, so the whole list can be
        // compared exactly.
        Log_Capture log(core::Log_Level::Info);
        Context ctx;
        ASSERT_TRUE(init_with_backend(&ctx, b, {}));
        // Compared before fini, so nothing logged during shutdown can get into the list.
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
    // Runs up to Count, so a new pool kind is covered without touching the test.
    for (usize k = 0; k < usize(Pool_Kind::Count); ++k) EXPECT_EQ(ctx.pools[k].capacity, pool_capacity(Pool_Kind(k)));
    // The back end's texture block is appended to the texture pools' elements.
    EXPECT_EQ(pool_of(&ctx, Pool_Kind::Texture_2D)->stride, 640u + 32u);

    // Work left at shutdown is submitted, promises are released and every heap is destroyed.
    Texture *t = queue_create_texture(&ctx, {2, 2, 1}, Texture_Format::R_F32, "Left");
    std::vector<float> texels(4, 0.5f);
    ASSERT_TRUE(queue_upload_texture(&ctx, t, texels.data(), 16, nullptr));
    // No execute follows, so two Initialize records and an upload are still waiting when fini is
    // called. The upload was given no group, so nobody here could acknowledge its promise.
    ASSERT_NE(queue_create_buffer(&ctx, 0, 64, "Left"), nullptr);
    rec->records.clear();
    fini(&ctx);
    EXPECT_EQ(ctx.backend_data, nullptr);
    EXPECT_EQ(ctx.staging.oldest, nullptr);
    EXPECT_TRUE(ctx.label_groups.empty());
}

// Being portable turns DESKTOP into MOBILE and WORKSTATION into MOBILE_WORKSTATION for the same
// model, which is why some models appear twice. Only the Instinct and Radeon Pro rows gain a class
// here; the others keep UNKNOWN.
TEST(Context, PlatformAndClassComeFromTheVendorsModelList) {
    struct Case {
        Device_Vendor vendor;
        std::string model;
        bool portable;
        Device_Platform platform;
        Device_Class device_class;
    };
    const Case cases[] = {
        {Device_Vendor::NVIDIA, "GeForce RTX 3080", false, Device_Platform::DESKTOP, Device_Class::UNKNOWN},
        {Device_Vendor::NVIDIA, "GeForce RTX 3080", true, Device_Platform::MOBILE, Device_Class::UNKNOWN},
        {Device_Vendor::NVIDIA, "Quadro RTX 4000", true, Device_Platform::MOBILE_WORKSTATION, Device_Class::UNKNOWN},
        {Device_Vendor::NVIDIA, "Quadro RTX 4000", false, Device_Platform::WORKSTATION, Device_Class::UNKNOWN},
        {Device_Vendor::NVIDIA, "GeForce MX150", false, Device_Platform::UNKNOWN, Device_Class::UNKNOWN},
        {Device_Vendor::AMD, "Radeon RX 580", false, Device_Platform::DESKTOP, Device_Class::UNKNOWN},
        {Device_Vendor::AMD, "Radeon Instinct MI50", false, Device_Platform::SERVER, Device_Class::DISCRETE},
        {Device_Vendor::AMD, "Radeon Pro WX 7100", true, Device_Platform::MOBILE_WORKSTATION, Device_Class::INTEGRATED},
        {Device_Vendor::INTEL, "UHD Graphics 630", false, Device_Platform::UNKNOWN, Device_Class::UNKNOWN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model + (c.portable ? " portable" : " stationary"));
        Device d;
        d.vendor = c.vendor;
        d.model = c.model;
        // True does not mean that a platform was found: the rows expecting UNKNOWN pass through
        // here as well.
        ASSERT_TRUE(resolve_device_platform(&d, c.portable));
        EXPECT_EQ(d.platform, c.platform);
        EXPECT_EQ(d.device_class, c.device_class);
    }
}

TEST(Context, Json5ListsTakeCommentsBareKeysAndTrailingCommas) {
    std::vector<std::map<std::string, std::string>> out;
    // Covers both comment styles, bare and single-quoted keys, and commas after the last member
    // and the last object. Values come out as text whatever their type, so 36 is read back as
    // "36".
    ASSERT_TRUE(parse_json5_objects("// list\n[ { model: \"A\", 'cus': 36, }, /* b */ {platform:\"x\"}, ]", &out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].at("model"), "A");
    EXPECT_EQ(out[0].at("cus"), "36");
    EXPECT_EQ(out[1].at("platform"), "x");
    // In turn: empty text, an object instead of a list, an unclosed list, a missing colon, text
    // after the list, and a string that never ends.
    for (std::string_view bad : {"", "{}", "[", "[{model \"A\"}]", "[{model: \"A\"}] x", "[{model: \"A}]"})
        EXPECT_FALSE(parse_json5_objects(bad, &out)) << bad;
    for (Device_Vendor v : {Device_Vendor::NVIDIA, Device_Vendor::AMD}) {
        // The parser replaces what the vector held; if it appended, the second list would count
        // 133 + 114 = 247. Adding or removing a model in a list means changing its number below.
        ASSERT_TRUE(parse_json5_objects(gpu_model_list(v), &out));
        EXPECT_EQ(out.size(), v == Device_Vendor::NVIDIA ? 133u : 114u);
    }
}
