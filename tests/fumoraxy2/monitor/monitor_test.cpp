// The drm provider's text formats, the sampler's arithmetic, and detection and sampling over a
// fixture tree laid out like /sys/class/drm and /proc/self/fdinfo.
#include "fumoraxy2/monitor/monitor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace monitor;

// The parser takes either a whole uevent text, where it finds the PCI_SLOT_NAME line, or a bare
// address with or without a newline.
TEST(Drm_Text, pci_slots) {
    struct Case {
        std::string_view text;
        bool ok;
        Pci_Address pci;
    };
    // The fields are hexadecimal: 0a is bus 10 and 1f is device 31, the highest allowed, so 20
    // (32) is refused.
    const Case cases[] = {
        {"DRIVER=amdgpu\nPCI_CLASS=30000\nPCI_SLOT_NAME=0000:03:00.0\nMODALIAS=pci:v1002\n", true, {0, 3, 0, 0}},
        {"0001:0a:1f.7", true, {1, 0x0a, 0x1f, 7}},
        {"0000:03:00.0\n", true, {0, 3, 0, 0}},
        {"DRIVER=amdgpu\n", false, {}},
        {"0000:03:00", false, {}},
        {"0000:03:20.0", false, {}},   // device past 31
        {"0000:03:00.8", false, {}},   // function past 7
        {"0000:zz:00.0", false, {}},
        {"PCI_SLOT_NAME=\n", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Filled with nines, which no case expects, so a field the parser left unset would fail
        // the comparison.
        Pci_Address a{9, 9, 9, 9};
        ASSERT_EQ(parse_pci_slot(c.text, &a), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(a.domain, c.pci.domain);
        EXPECT_EQ(a.bus, c.pci.bus);
        EXPECT_EQ(a.device, c.pci.device);
        EXPECT_EQ(a.function, c.pci.function);
        // Fixed width with leading zeros: 4 + 2 + 2 + 1 digits and three separators make 12.
        EXPECT_EQ(format_pci_slot(a).size(), 12u);
    }
    // Domain, bus, device and function each take four bytes, lowest byte first, so device 0x1f
    // lands at byte 8.
    EXPECT_EQ(uuid_from_pci({1, 3, 0x1f, 2}), (Uuid{1, 0, 0, 0, 3, 0, 0, 0, 0x1f, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(format_pci_slot({0, 3, 0, 0}), "0000:03:00.0");
    EXPECT_EQ(uevent_driver("PCI_ID=1\nDRIVER=amdgpu\n"), "amdgpu");
}

TEST(Drm_Text, counters_and_fdinfo) {
    u64 v = 0;
    EXPECT_TRUE(parse_counter("8573157376\n", &v));
    // The value is above 4294967295, so it would not survive a 32-bit counter.
    EXPECT_EQ(v, 8573157376u);
    // A counter is digits only: empty text, a sign, a unit or a number too large for 64 bits is
    // refused.
    for (std::string_view bad : {"", "\n", "-1\n", "12 KiB\n", "99999999999999999999999\n"}) EXPECT_FALSE(parse_counter(bad, &v)) << bad;

    struct Case {
        std::string_view name, text;
        bool ok;
        u64 client, engine;
    };
    // One engine stands for the client: gfx is taken over compute, and render over copy even
    // though copy comes first; with neither gfx nor render, the first engine counts. The capacity
    // line has no ns unit and must not be read as a time.
    const Case cases[] = {
        {"amdgpu", "pos:\t0\nflags:\t02100002\nmnt_id:\t26\nino:\t1043\ndrm-driver:\tamdgpu\ndrm-client-id:\t17\n"
                   "drm-pdev:\t0000:03:00.0\ndrm-memory-vram:\t103232 KiB\ndrm-engine-gfx:\t6210000 ns\n"
                   "drm-engine-compute:\t10 ns\n",
         true, 17, 6210000},
        {"i915 render", "drm-driver:\ti915\ndrm-client-id:\t4\ndrm-pdev:\t0000:00:02.0\ndrm-engine-capacity-render:\t2\n"
                        "drm-engine-copy:\t5 ns\ndrm-engine-render:\t700 ns\n",
         true, 4, 700},
        {"first engine", "drm-driver:\tmsm\ndrm-client-id:\t1\ndrm-engine-gpu:\t42 ns\n", true, 1, 42},
        {"not drm", "pos:\t0\nflags:\t02\nmnt_id:\t15\n", false, 0, 0},
        {"bad time", "drm-driver:\tamdgpu\ndrm-engine-gfx:\tlots ns\n", false, 0, 0},
        {"no unit", "drm-driver:\tamdgpu\ndrm-engine-gfx:\t100\n", false, 0, 0},
        {"bad client", "drm-driver:\tamdgpu\ndrm-client-id:\t-3\n", false, 0, 0},
        {"no colon", "drm-driver amdgpu\n", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Drm_Fdinfo info;
        // One malformed drm line refuses the whole text, even when the driver line before it was
        // good.
        ASSERT_EQ(parse_drm_fdinfo(c.text, &info), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(info.client_id, c.client);
        EXPECT_TRUE(info.has_engine);
        EXPECT_EQ(info.engine_ns, c.engine);
    }
}

// Timing and Device carry over from step to step, so the steps only make sense in this order.
TEST(Sampler, memory_change_and_usage_windows) {
    Timing t;
    Device d;
    struct Step {
        // The engine time is a running total; usage comes from its growth between two samples.
        u64 used, engine;
        i64 clock;
        i64 diff;
        f64 current, average;
    };
    // Clock and engine in ns: the first sample gives 0 and 0; the average moves only once more
    // than a second has passed since its window began.
    const Step steps[] = {
        {100, 1000, 5'000'000'000, 100, 0.0, 0.0},
        {100, 1000 + 250'000'000, 5'500'000'000, 100, 0.5, 0.0},        // unchanged: diff kept
        {40, 1000 + 500'000'000, 6'000'000'000, -60, 0.5, 0.0},          // exactly 1 s: not yet
        {40, 1000 + 900'000'000, 6'100'000'000, -60, 4.0, 0.9 / 1.1},    // 1.1 s window
        {50, 1000 + 900'000'000, 6'100'000'001, 10, 0.0, 0.9 / 1.1},     // D below 2 counts as 1
    };
    // Current usage is engine growth over clock growth: 250 ms in 500 ms gives 0.5, and 400 ms in
    // 100 ms gives 4.0, as nothing caps it at 1. The average spans the window opened at 5.0 s: 900
    // ms over 1100 ms at the fourth step. That step opens a new window, so the last one, 1 ns
    // later, keeps the average.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.clock);
        apply_sample(&t, &d, {.used = s.used, .capacity = 1000, .has_engine_time = true, .engine_ns = s.engine, .clock_ns = s.clock});
        EXPECT_EQ(d.used, s.used);
        EXPECT_EQ(d.capacity, 1000u);
        // The change in used memory since the last different value: the first sample counts from
        // 0, and 100 to 40 gives -60.
        EXPECT_EQ(d.diff, s.diff);
        EXPECT_NEAR(d.current_usage, s.current, 1e-9);
        EXPECT_NEAR(d.average_usage, s.average, 1e-9);
    }
}

// Creates missing parent directories and replaces any earlier content, which the tests use to
// change a counter between samples. The stream is a temporary, so the file is closed and complete
// when the call returns.
void write(const fs::path &p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Builds a small copy of the two directory trees in the temporary directory and points the drm
// provider at it for the length of one test.
class Drm_Tree : public ::testing::Test {
protected:
    // The test's name in the path keeps the tests of this fixture out of each other's directories.
    // Declared before sys and fdinfo, whose initialisers use it.
    fs::path root = fs::temp_directory_path() / ("fumo_drm_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path sys = root / "sys_class_drm", fdinfo = root / "fdinfo";
    void SetUp() override {
        // Clears what an interrupted run with the same name may have left.
        fs::remove_all(root);
        // card0: an integrated GPU without VRAM counters; card1: the discrete one; a connector.
        write(sys / "card0" / "device" / "uevent", "DRIVER=i915\nPCI_SLOT_NAME=0000:00:02.0\n");
        write(sys / "card1" / "device" / "uevent", "DRIVER=amdgpu\nPCI_SLOT_NAME=0000:03:00.0\n");
        write(sys / "card1" / "device" / "mem_info_vram_used", "1048576\n");
        write(sys / "card1" / "device" / "mem_info_vram_total", "8589934592\n");
        // The name begins like a card's, but there is no device directory under it.
        write(sys / "card1-DP-1" / "status", "connected\n");
        // Two descriptors of one client, one of another, one of the other card, a plain file.
        std::string amd = "drm-driver:\tamdgpu\ndrm-pdev:\t0000:03:00.0\n";
        write(fdinfo / "5", amd + "drm-client-id:\t7\ndrm-engine-gfx:\t1000 ns\n");
        write(fdinfo / "6", amd + "drm-client-id:\t7\ndrm-engine-gfx:\t1000 ns\n");
        write(fdinfo / "9", amd + "drm-client-id:\t8\ndrm-engine-gfx:\t500 ns\n");
        // Its 9 ns belong to the other PCI slot and must stay out of card1's sum.
        write(fdinfo / "11", "drm-driver:\ti915\ndrm-pdev:\t0000:00:02.0\ndrm-client-id:\t2\ndrm-engine-render:\t9 ns\n");
        write(fdinfo / "0", "pos:\t0\nflags:\t02\n");
        set_drm_roots({sys.string(), fdinfo.string()});
    }
    void TearDown() override {
        // Drops the fixture's paths before the directory goes, so that no later test reads through
        // them.
        set_drm_roots({});
        fs::remove_all(root);
    }
};

TEST_F(Drm_Tree, detects_by_uuid_and_samples_this_process) {
    // The UUID is the one card1's slot gives, which is how detection ties the GL device to a
    // directory.
    Gl_Identity gl{.renderer = "Test GPU", .device_uuid = uuid_from_pci({0, 3, 0, 0})};
    Device d;
    ASSERT_TRUE(provider_drm.detect(gl, &d));
    EXPECT_EQ(d.card, "card1");
    EXPECT_EQ(d.pci_slot, "0000:03:00.0");
    EXPECT_EQ(d.name, "Test GPU");
    Sample s;
    ASSERT_TRUE(provider_drm.sample(d, &s));
    EXPECT_EQ(s.used, 1048576u);
    EXPECT_EQ(s.capacity, 8589934592u);
    EXPECT_TRUE(s.has_engine_time);
    // Descriptors sharing a client id report the same total, so each client is added once: 1000 +
    // 500.
    EXPECT_EQ(s.engine_ns, 1500u);  // client 7 once, client 8; not the other card

    // No UUID, or one that no card gives: nothing detected.
    Device none;
    EXPECT_FALSE(provider_drm.detect({.renderer = "x"}, &none));
    EXPECT_FALSE(provider_drm.detect({.device_uuid = uuid_from_pci({0, 4, 0, 0})}, &none));
    EXPECT_FALSE(provider_null.detect(gl, &none));
}

TEST_F(Drm_Tree, the_choice_prefers_the_driver_then_the_kernel_then_null) {
    struct Case {
        Gl_Identity gl;
        std::string_view chosen;
        std::string_view card;
    };
    // The first case's UUID would match card1 as well, yet the NVX flag decides before the drm
    // provider gets its turn.
    const Case cases[] = {
        {{.renderer = "NV", .device_uuid = uuid_from_pci({0, 3, 0, 0}), .has_nvx_memory_info = true}, "nvx", ""},
        {{.renderer = "AMD", .device_uuid = uuid_from_pci({0, 3, 0, 0})}, "drm", "card1"},
        {{.renderer = "llvmpipe", .device_uuid = uuid_from_pci({0, 4, 0, 0})}, "null", ""},
        {{.renderer = "llvmpipe"}, "null", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gl.renderer);
        Device d;
        // A card left from an earlier choice must not survive, whichever provider is chosen.
        d.card = "stale";
        const Provider &p = choose_provider(c.gl, &d);
        EXPECT_EQ(p.name, c.chosen);
        EXPECT_EQ(d.card, c.card);
        EXPECT_EQ(d.name, c.chosen == "null" ? "" : c.gl.renderer);
    }
}

TEST_F(Drm_Tree, a_bad_sample_is_skipped) {
    Gl_Identity gl{.device_uuid = uuid_from_pci({0, 3, 0, 0})};
    Device d;
    ASSERT_TRUE(provider_drm.detect(gl, &d));
    // Without a renderer string the name is made from the uevent's driver and slot.
    EXPECT_EQ(d.name, "amdgpu 0000:03:00.0");
    Timing t;
    // This good sample sets the used value that the failed ones below must leave in place.
    ASSERT_TRUE(sample_device(provider_drm, &t, &d));
    const fs::path used = sys / "card1" / "device" / "mem_info_vram_used";
    for (std::string_view bad : {"garbage\n", "", "99999999999\n" /* more than the total */}) {
        SCOPED_TRACE(bad);
        write(used, bad);
        EXPECT_FALSE(sample_device(provider_drm, &t, &d));
        EXPECT_EQ(d.used, 1048576u);
    }
    // A missing counter file is treated like an unreadable one: the sample is skipped.
    fs::remove(used);
    EXPECT_FALSE(sample_device(provider_drm, &t, &d));
    // A malformed fdinfo file leaves out only that descriptor.
    write(used, "2097152\n");
    write(fdinfo / "9", "drm-driver:\tamdgpu\ndrm-pdev:\t0000:03:00.0\ndrm-engine-gfx:\tbroken\n");
    Sample s;
    ASSERT_TRUE(provider_drm.sample(d, &s));
    // Descriptor 9 was client 8's only one, so client 7's 1000 ns remain.
    EXPECT_EQ(s.engine_ns, 1000u);
    ASSERT_TRUE(sample_device(provider_drm, &t, &d));
    // Measured from the last good sample, 2097152 - 1048576, as the skipped ones changed nothing.
    EXPECT_EQ(d.diff, 1048576);
}

}  // namespace
