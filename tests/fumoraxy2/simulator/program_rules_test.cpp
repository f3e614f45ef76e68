// The parts of the program build and the chains that need no GL: the numbered source window of a
// compile error, the error line a driver names, folded dispatch sizes and the programming errors
// that stop the program.
#include "core/format.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/texture_chain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace fs = fumoraxy_simulator;

namespace {

std::string numbered_text(int lines, bool final_line_feed) {
    std::string text;
    for (int i = 1; i <= lines; ++i) {
        text += core::format("line %d", i);
        if (i < lines || final_line_feed) text += "\n";
    }
    return text;
}

// The line number is the one in parentheses, so "0:12(5)" gives 5 and not 12. Zero means unknown:
// the flag is false, the parentheses hold no number, or there are none.
TEST(ShaderErrorReport, ErrorLineOnlyFromNvidiaLogs) {
    EXPECT_EQ(fs::shader_error_line("0(12) : error C0000: syntax error", true), 12);
    EXPECT_EQ(fs::shader_error_line("0(12) : error C0000: syntax error", false), 0);
    EXPECT_EQ(fs::shader_error_line("0:12(5): error: syntax error", true), 5);
    EXPECT_EQ(fs::shader_error_line("error (near the end): x", true), 0);
    EXPECT_EQ(fs::shader_error_line("no parentheses", true), 0);
}

TEST(ShaderErrorReport, WindowAroundTheErrorLine) {
    const std::string text = numbered_text(20, true);
    const std::string window = fs::numbered_source_window(text, 12);
    std::string expected;
    for (int n = 8; n <= 17; ++n) {
        if (n == 12) {
            // Terminal colour codes mark the error line: red for the number, bold for the text.
            // The last reset comes after the line feed, so the exact string matters here.
            expected += "\x1b[31m  12 \x1b[0m | \x1b[1mline 12\n\x1b[0m";
        } else {
            expected += core::format("% 4d  | line %d\n", n, n);
        }
    }
    EXPECT_EQ(window, expected);
}

TEST(ShaderErrorReport, WholeSourceWhenTheLineIsUnknown) {
    // A last line feed adds no empty line; a carriage return before it is dropped.
    std::string text = numbered_text(3, true);
    EXPECT_EQ(fs::numbered_source_window(text, 0), "   1  | line 1\n   2  | line 2\n   3  | line 3\n");
    text = "a\r\nb";
    EXPECT_EQ(fs::numbered_source_window(text, 0), "   1  | a\n   2  | b\n");
}

TEST(ShaderErrorReport, WindowStaysWithinTheText) {
    const std::string text = numbered_text(6, false);
    std::string window = fs::numbered_source_window(text, 2);
    EXPECT_TRUE(window.starts_with("   1  | line 1\n"));
    EXPECT_TRUE(window.ends_with("   6  | line 6\n"));
    window = fs::numbered_source_window(text, 40);
    EXPECT_EQ(window, "");
}

TEST(FoldedDispatch, FoldsIntoRowsPastTheAxisLimit) {
    using G = std::array<core::u32, 3>;
    // No items still give one group. Counts round up, so 257 items at 256 per group need 2. At
    // 65535 groups the first axis is full, and one more item opens a second row.
    EXPECT_EQ(fs::folded_group_count(0, 256), (G{1, 1, 1}));
    EXPECT_EQ(fs::folded_group_count(257, 256), (G{2, 1, 1}));
    EXPECT_EQ(fs::folded_group_count(65535ull * 256, 256), (G{65535, 1, 1}));
    EXPECT_EQ(fs::folded_group_count(65535ull * 256 + 1, 256), (G{65535, 2, 1}));
    // 20,971,520 emission-pool slots at 256 per group: 81,920 groups.
    const G g = fs::folded_group_count(20971520, 256);
    // 81,920 groups don't fit in one row of 65535, so two full rows run: 131,070 groups, more than
    // needed. The next check asks only that the slots are covered.
    EXPECT_EQ(g, (G{65535, 2, 1}));
    EXPECT_GE(core::u64(g[0]) * g[1] * 256, 20971520u);
}

TEST(ProgrammingErrorsDeathTest, DispatchNeedsALinkedComputeProgram) {
    auto ctx = std::make_unique<fs::Context>();
    // Sets up the program table without building any program, which the last case below relies on.
    // Each death test runs its call in a child process, so the context here stays usable.
    fs::init_program_table(ctx.get());
    EXPECT_DEATH(fs::dispatch_compute(ctx.get(), fs::Program_Type::Invalid, 1, 1, 1),
                 "Invalid is not a compute program");
    EXPECT_DEATH(fs::dispatch_compute(ctx.get(), fs::Program_Type::Model_Render, 1, 1, 1),
                 "Model_Render is not a compute program");
    // Blend gets past the check for a compute program and stops at the next one, as it was never
    // built.
    EXPECT_DEATH(fs::dispatch_compute(ctx.get(), fs::Program_Type::Blend, 1, 1, 1),
                 "The program Blend is not built");
}

TEST(ProgrammingErrorsDeathTest, ChainsWithoutSlotsOrWithAnUnknownFormat) {
    fs::Texture_Swap_Chain chain;
    // A tag that names no known storage kind must stop the program rather than yield an empty or
    // wrong list of handles.
    chain.handle_storage_variant.tag = 9;
    EXPECT_DEATH((void)fs::get_texture_chain_storage(&chain), "Incorrect type! Texture_Swap_Chain");
    EXPECT_DEATH((void)fs::make_texture_chain(fs::Texture_Name::Debug, fs::Internal_Texture_Format(24), 4, 4, 4,
                                              false, fs::Texture_Addressing_Mode::Clamp, false, 1),
                 "Unknown texture format.");
}

TEST(TextureChain, SliceStorageRotatesOverItsHandles) {
    std::array<fs::Handle, 3> handles = {11, 12, 13};
    fs::Texture_Swap_Chain chain;
    chain.handle_storage_variant.tag = fs::texture_storage_slice_tag;
    chain.handle_storage_variant.slice = handles;
    chain.current_handle = 11;
    EXPECT_EQ(fs::get_texture_chain_storage(&chain).size(), 3u);
    // The second argument counts on from the current index: at index 0, offset 2 gives the third
    // handle, 13.
    EXPECT_EQ(fs::get_texture_chain_handle(chain, 2), 13u);
    fs::rotate_texture_chain(&chain);
    fs::rotate_texture_chain(&chain);
    EXPECT_EQ(chain.current_index, 2);
    EXPECT_EQ(chain.current_handle, 13u);
    // The offset wraps round: index 2 plus 1 is 3, which for three handles is slot 0, handle 11.
    EXPECT_EQ(fs::get_texture_chain_handle(chain, 1), 11u);
    // A third rotation closes the circle. The cached current handle must follow the index at each
    // step.
    fs::rotate_texture_chain(&chain);
    EXPECT_EQ(chain.current_handle, 11u);
}

}  // namespace
