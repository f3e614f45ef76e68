// FGA vector fields: the text rules and the failures as one table.
#include "kam_test.h"

namespace {

using core::i64;
using core::f32;

class Fga : public kam_test::Kam_Test {};

TEST_F(Fga, TextToField) {
    const std::vector<f32> example_data = {0, 0, 1, 1, 0, 1, 0, 1};
    struct Case {
        const char *what;
        std::string text;
        bool ok;
        std::array<i64, 3> resolution;
        std::vector<f32> data;  // checked when ok
    };
    // The lines run resolution, lower bound, upper bound, then one vector per cell. An empty
    // fourth part ends a line's numbers, so 2,1,1,,7 passes where 2,1,1,7 fails. The axes -2,-1,1
    // multiply to a plausible 2 cells, so a check of the product alone would let them in;
    // 4096,4096,4096 keeps each axis within its limit, so only the total can refuse it.
    const Case cases[] = {
        {"the example", "2,1,1,\n-1,-1,-1,\n1,1,1,\n0,0,1,\n0,1,0,\n", true, {2, 1, 1}, example_data},
        {"Windows line ends, blank lines, spaces",
         "\r\n 2 , 1,1,\r\n\r\n-1,  -1,-1,\r\n\n1,1,1\r\n\t0,0,1 ,\n0,+1,0,", true, {2, 1, 1}, example_data},
        {"exponents and fractions", "1,1,1\n0,0,0\n1,1,1\n1e-1,-2.5E1,.5\n", true, {1, 1, 1}, {0.1f, -25, 0.5f, 1}},
        {"fewer vectors than cells: zeros", "2,1,1,\n-1,-1,-1\n1,1,1\n0,0,1\n", true, {2, 1, 1}, {0, 0, 1, 1, 0, 0, 0, 0}},
        {"an empty file", "", true, {0, 0, 0}, {}},
        {"only the resolution", "1,2,1\n", true, {1, 2, 1}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"a fourth part that is empty, then more", "2,1,1,,7\n", true, {2, 1, 1}, std::vector<f32>(8, 0)},
        {"a resolution of 2.5", "2.5,1,1\n", false, {}, {}},
        {"two numbers", "2,1\n", false, {}, {}},
        {"a fourth number", "2,1,1,7\n", false, {}, {}},
        {"a vector line of two numbers", "1,1,1\n0,0,0\n1,1,1\n1,2\n", false, {}, {}},
        {"not a number", "1,1,1\n0,0,0\n1,1,x\n", false, {}, {}},
        {"a number with trailing text", "1,1,1\n0,0,0\n1,1,1z\n", false, {}, {}},
        {"a line of spaces", "1,1,1\n   \n", false, {}, {}},
        {"more vectors than cells", "2,1,1,\n-1,-1,-1,\n1,1,1,\n0,0,1,\n0,1,0,\n1,1,1,\n", false, {}, {}},
        {"a zero resolution", "0,1,1\n", false, {}, {}},
        {"two negative axes", "-2,-1,1\n", false, {}, {}},
        {"an axis above 4096", "4097,1,1\n", false, {}, {}},
        // A trillion bytes of cells declared by a 15-byte file.
        {"4096 cubed in a tiny file", "4096,4096,4096\n", false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        void *model = nullptr;
        // A wrong result ends the whole test here, so the rows after it don't run.
        ASSERT_EQ(read_direct(kam::fga_read, kam::fga_free, {c.text.begin(), c.text.end()}, 0, &model), c.ok);
        if (!c.ok) continue;
        const kam::Vector_Field *field = static_cast<const kam::Vector_Field *>(model);
        EXPECT_EQ(field->resolution[0], c.resolution[0]);
        EXPECT_EQ(field->resolution[1], c.resolution[1]);
        EXPECT_EQ(field->resolution[2], c.resolution[2]);
        // Exact equality, length included: 1e-1 has to parse to the same float as 0.1f.
        EXPECT_EQ(field->data, c.data);
        // Compared as text, since == on two char pointers compares addresses. Renaming that row's
        // label would silently skip the bounds checks.
        if (std::string_view(c.what) == "the example") {
            EXPECT_EQ(std::vector<f32>(field->bounds_min, field->bounds_min + 3), std::vector<f32>(3, -1));
            EXPECT_EQ(std::vector<f32>(field->bounds_max, field->bounds_max + 3), std::vector<f32>(3, 1));
        }
    }
}

// By name through the asset context (long enough for the content tests of the earlier rows).
TEST_F(Fga, ThroughTheContext) {
    const std::string text = "2,1,1,\n-1,-1,-1,\n1,1,1,\n0,0,1,\n0,1,0,\n";
    ASSERT_TRUE(write_file("a.fga", {text.begin(), text.end()}));
    void *model = nullptr;
    // Must stop on failure, because the next line dereferences the model.
    ASSERT_EQ(read_model(file("a.fga"), kam::Model_Kind::VECTOR_FIELD, "FGA", 0, &model), kam::Status::COMPLETED);
    EXPECT_EQ(static_cast<const kam::Vector_Field *>(model)->data.size(), 8u);
    // With no handler named, the same file is refused: its content alone doesn't select a reader.
    EXPECT_EQ(read_model(file("a.fga"), kam::Model_Kind::VECTOR_FIELD, "", 0), kam::Status::UNSUPPORTED);
}

}  // namespace
