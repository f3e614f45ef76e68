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

// The machine's figures of the case running now: the budget reads them from this stand-in, so
// that what is expected follows the case, not the machine's load.
core::Memory_Limits machine_now;
core::Memory_Limits read_machine_now() { return machine_now; }

// A budget sized from the machine takes half of its memory (or of its control group's limit),
// and each charge is also held to three quarters of what each bound leaves; a refusal names the
// bound the charge passed first, and takes nothing.
TEST(Import_Budget, AMachineBudgetRefusesWhatTheMachineCannotGive) {
    constexpr u64 GB = u64(1) << 30;
    struct Case {
        const char *name;
        core::Memory_Limits machine;
        u64 limit;           // the budget's limit
        const char *bound;   // words of the limit
        u64 fits;            // a charge that fits
        u64 refused;         // one that does not
        const char *because; // words of the bound it passes
    };
    const Case cases[] = {
        {"much available", {.physical = 16 * GB, .available = 14 * GB}, 8 * GB, "half of this machine's 17.2 GB",
         7 * GB, 8 * GB + 1, "left of the import memory budget"},
        // Between half and two thirds of the machine available: three quarters of it is below
        // the limit, and the charge passes that first.
        {"half available", {.physical = 16 * GB, .available = 9 * GB}, 8 * GB, "half of this machine's 17.2 GB", 6 * GB,
         7 * GB, "of memory this machine has available now"},
        {"little available", {.physical = 16 * GB, .available = 2 * GB}, 8 * GB, "half of this machine's 17.2 GB",
         GB, 2 * GB, "of memory this machine has available now"},
        {"control group", {.physical = 16 * GB, .available = 14 * GB, .cgroup_limit = 4 * GB, .cgroup_used = 3 * GB},
         2 * GB, "half of the memory limit of this process's control group", GB / 2, GB,
         "under its memory limit of 4.3 GB (memory.max)"},
        {"address space",
         {.physical = 16 * GB, .available = 14 * GB, .address_space_limit = 8 * GB, .address_space_used = 7 * GB},
         8 * GB, "half of this machine's 17.2 GB", GB / 2, GB, "under its address-space limit of 8.6 GB (RLIMIT_AS)"},
        {"nothing known", {}, 4 * GB, "as this machine's memory is not known", 4 * GB, 4 * GB + 1,
         "left of the import memory budget"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        machine_now = c.machine;
        kam::Memory_Budget budget;
        budget.read_machine = &read_machine_now;
        kam::budget_init(&budget);
        EXPECT_EQ(budget.limit, c.limit);
        EXPECT_NE(kam::budget_bound_text(&budget).find(c.bound), std::string::npos) << kam::budget_bound_text(&budget);
        std::string why;
        EXPECT_TRUE(kam::budget_charge(&budget, c.fits, &why)) << why;
        kam::budget_release(&budget, c.fits);
        EXPECT_FALSE(kam::budget_charge(&budget, c.refused, &why));
        EXPECT_NE(why.find(c.because), std::string::npos) << why;
        EXPECT_EQ(kam::budget_charged(&budget), 0u);
    }
}

// The running machine's own figures size the budget when no stand-in is given.
TEST(Import_Budget, AMachineBudgetFollowsThisMachine) {
    kam::Memory_Budget budget;
    kam::budget_init(&budget);
    const core::Memory_Limits m = core::read_memory_limits();
    ASSERT_GT(budget.limit, 0u);
    if (m.physical) {
        EXPECT_LE(budget.limit, m.physical / 2);
    }
    std::string why;
    EXPECT_FALSE(kam::budget_charge(&budget, budget.limit + 1, &why));
    EXPECT_NE(why.find("more than"), std::string::npos) << why;
    EXPECT_EQ(kam::budget_charged(&budget), 0u);
}

}  // namespace
