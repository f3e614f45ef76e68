// The import budget: charges that fit are held until released, one that does not is refused
// with the figure and the bound, and a budget sized from the machine bounds itself by it.
#include "kam_test.h"

#include "core/format.h"

#include <gtest/gtest.h>

namespace {

using core::u64;

TEST(Import_Budget, ChargesAreHeldUntilReleasedAndARefusalSaysWhy) {
    kam::Memory_Budget budget;
    kam::budget_init(&budget, 1000);
    kam::Budget_Charge a{&budget}, b{&budget};
    std::string why;
    ASSERT_TRUE(kam::charge_add(&a, 600, &why));
    ASSERT_TRUE(kam::charge_add(&b, 400, &why)) << "up to the limit itself";
    EXPECT_FALSE(kam::charge_add(&b, 1, &why));
    EXPECT_EQ(why, "1 byte, more than the 0 bytes left of the import memory budget of 1.0 KB, the "
                   "limit this budget was given");
    EXPECT_EQ(b.bytes, 400u) << "a refused charge takes nothing";
    kam::charge_remove(&a, 100);
    EXPECT_EQ(kam::budget_charged(&budget), 900u);
    EXPECT_TRUE(kam::charge_add(&b, 100, &why));
    kam::charge_remove(&a, 10000);  // no more than it holds
    EXPECT_EQ(a.bytes, 0u);
    EXPECT_EQ(kam::budget_charged(&budget), 500u);
    kam::charge_release(&b);
    EXPECT_EQ(kam::budget_charged(&budget), 0u);

    // Without a budget every charge fits (a reader called without an asset context).
    kam::Budget_Charge free_charge{};
    EXPECT_TRUE(kam::charge_add(&free_charge, u64(1) << 62, &why));
    kam::charge_release(&free_charge);
}

TEST(Import_Budget, AMachineBudgetRefusesWhatTheMachineCannotGive) {
    kam::Memory_Budget budget;
    kam::budget_init(&budget);
    const core::Memory_Limits m = core::read_memory_limits();
    ASSERT_GT(budget.limit, 0u);
    if (m.physical) {
        EXPECT_LE(budget.limit, m.physical / 2);
    }
    EXPECT_NE(kam::budget_bound_text(&budget).find("half of"), std::string::npos) << kam::budget_bound_text(&budget);
    std::string why;
    EXPECT_TRUE(kam::budget_charge(&budget, 1 << 20, &why)) << why;
    kam::budget_release(&budget, 1 << 20);
    // More than the machine has available is refused in words naming the bound, before any
    // allocation; the limit alone would let it pass when the machine is busy, so the words say
    // which bound it passed.
    EXPECT_FALSE(kam::budget_charge(&budget, budget.limit + 1, &why));
    EXPECT_NE(why.find("more than"), std::string::npos) << why;
    if (m.available && m.available / 4 * 3 < budget.limit) {
        EXPECT_FALSE(kam::budget_charge(&budget, m.available, &why));
        EXPECT_NE(why.find("available"), std::string::npos) << why;
    }
    EXPECT_EQ(kam::budget_charged(&budget), 0u);
}

}  // namespace
