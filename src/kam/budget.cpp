// The memory budget of imports: one account per asset context, and the machine's bounds on
// each charge.
#include "kam/kam.h"

#include "core/format.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace kam {

namespace {

// Grants or refuses memory to imports by counting bytes; it allocates nothing itself. A charge
// must first fit the budget's own limit and then, when that limit was derived from the machine, a
// reading of the memory still free. Holders add to a Budget_Charge and give the bytes back through
// it, so the shared total returns to zero once they all release. The budget's mutex guards the
// total, the reading and the failure countdown. budget_init has to run before the first charge.
u64 left_under(u64 limit, u64 used) { return limit > used ? limit - used : 0; }

core::Memory_Limits machine_figures(const Memory_Budget *budget) {
    return budget->read_machine ? budget->read_machine() : core::read_memory_limits();
}

f64 steady_seconds() {
    return std::chrono::duration<f64>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whether the machine can give `bytes` more, from its last reading while that still serves
// (budget->mutex held), else from a new one; the bound it passes in words when it cannot.
std::string machine_check(Memory_Budget *budget, u64 bytes) {
    const f64 now = steady_seconds();
    // A zero read time means no reading yet. Bytes granted since a reading may not show in it, so
    // they are summed and may use up half its room: with 8 GB left the room is 6 GB, and charges
    // within 50 ms share 3 GB before a new reading is taken.
    if (budget->machine_read_at > 0 && now - budget->machine_read_at <= 0.05 &&
        budget->machine_since + bytes <= budget->machine_room / 2) {
        budget->machine_since += bytes;
        return {};
    }
    const core::Memory_Limits m = machine_figures(budget);
    std::string why = machine_memory_refusal(m, bytes, &budget->machine_room);
    budget->machine_read_at = now;
    // The charge just granted is the first one this reading does not include; a refused one takes
    // nothing.
    budget->machine_since = why.empty() ? bytes : 0;
    return why;
}

// "5.6 GB (5600000000 bytes)"; below a kilobyte the bytes alone.
std::string figure_text(u64 bytes) {
    if (bytes < 1000) return core::byte_size_text(bytes);
    return core::format("%v (%v bytes)", core::byte_size_text(bytes), bytes);
}

}  // namespace

// A figure of zero means unknown and sets no bound. `room` receives the smallest bound even on
// refusal, and stays at the largest u64 when no figure is known, so nothing is refused.
std::string machine_memory_refusal(const core::Memory_Limits &m, u64 bytes, u64 *room) {
    std::string why;
    *room = ~u64{0};
    const auto bound = [&](u64 left, auto words) {
        *room = std::min(*room, left / 4 * 3);
        // The first bound exceeded supplies the words, even if a later one is tighter. Dividing
        // before multiplying cannot overflow, and rounds down: 10 bytes left allow 6.
        if (why.empty() && bytes > left / 4 * 3) why = words(left);
    };
    if (m.address_space_limit) {
        bound(left_under(m.address_space_limit, m.address_space_used), [&](u64 left) {
            return core::format("three quarters of the %v this process may still map under its address-space limit of "
                                "%v (RLIMIT_AS)",
                                core::byte_size_text(left), core::byte_size_text(m.address_space_limit));
        });
    }
    if (m.cgroup_limit) {
        bound(left_under(m.cgroup_limit, m.cgroup_used), [&](u64 left) {
            return core::format("three quarters of the %v its control group may still use under its memory limit of %v "
                                "(memory.max)",
                                core::byte_size_text(left), core::byte_size_text(m.cgroup_limit));
        });
    }
    if (m.available) {
        bound(m.available, [](u64 left) {
            return core::format("three quarters of the %v of memory this machine has available now",
                                core::byte_size_text(left));
        });
    }
    return why;
}


// A limit of 0 sizes the budget from the machine and turns on the machine check for each charge;
// an explicit limit turns that check off.
void budget_init(Memory_Budget *budget, u64 limit) {
    kts::lock(&budget->mutex);
    CORE_ASSERT(budget->charged == 0, "a budget is sized before anything is charged to it");
    budget->machine = limit == 0;
    budget->throw_after_charges = 0;
    budget->machine_read_at = 0;
    budget->machine_room = budget->machine_since = 0;
    if (limit) {
        budget->limit = limit;
        budget->bound = core::format("%v, the limit this budget was given", core::byte_size_text(limit));
    } else {
        const core::Memory_Limits m = machine_figures(budget);
        // A group limit at or above physical memory constrains nothing, so physical memory
        // decides: an 8 GB group on a 32 GB machine gives 4 GB, a 64 GB group gives 16 GB.
        if (m.cgroup_limit && (m.physical == 0 || m.cgroup_limit < m.physical)) {
            budget->limit = m.cgroup_limit / 2;
            budget->bound = core::format("%v, half of the memory limit of this process's control group (%v)",
                                         core::byte_size_text(budget->limit), core::byte_size_text(m.cgroup_limit));
        } else if (m.physical) {
            budget->limit = m.physical / 2;
            budget->bound = core::format("%v, half of this machine's %v of memory", core::byte_size_text(budget->limit),
                                         core::byte_size_text(m.physical));
        } else {
            // The system says nothing of its memory: the bounds of each charge still hold.
            budget->limit = u64(4) << 30;
            budget->bound = core::format("%v, as this machine's memory is not known", core::byte_size_text(budget->limit));
        }
    }
    kts::unlock(&budget->mutex);
}

// All or nothing: a refusal leaves the total unchanged, and `refusal` is written only then. A null
// budget accepts everything.
bool budget_charge(Memory_Budget *budget, u64 bytes, std::string *refusal) {
    if (!budget || bytes == 0) return true;
    kts::lock(&budget->mutex);
    const u64 left = budget->limit > budget->charged ? budget->limit - budget->charged : 0;
    std::string why;
    // Comparing with what is left, instead of adding to the total, keeps a huge `bytes` from
    // wrapping round and passing.
    if (bytes > left) {
        why = core::format("the %v left of the import memory budget of %v", core::byte_size_text(left), budget->bound);
    } else if (budget->machine) {
        // Asked last, because a yes is already counted against the reading.
        why = machine_check(budget, bytes);
    }
    if (why.empty()) {
        // Runs under the mutex, before the total changes, with the old and new totals.
        if (budget->watch) budget->watch(budget->charged, budget->charged + bytes);
        budget->charged += bytes;
    }
    kts::unlock(&budget->mutex);
    if (why.empty()) return true;
    if (refusal) *refusal = core::format("%v, more than %v", figure_text(bytes), why);
    return false;
}

// The bytes counted against the machine reading are not lowered here, so that count stays on the
// cautious side until the next reading.
void budget_release(Memory_Budget *budget, u64 bytes) {
    if (!budget || bytes == 0) return;
    kts::lock(&budget->mutex);
    CORE_ASSERT(bytes <= budget->charged, "a budget gives back only what was charged");
    if (budget->watch) budget->watch(budget->charged, budget->charged - bytes);
    budget->charged -= bytes;
    kts::unlock(&budget->mutex);
}

u64 budget_charged(Memory_Budget *budget) {
    kts::lock(&budget->mutex);
    const u64 charged = budget->charged;
    kts::unlock(&budget->mutex);
    return charged;
}

std::string budget_bound_text(Memory_Budget *budget) {
    kts::lock(&budget->mutex);
    std::string bound = budget->bound;
    kts::unlock(&budget->mutex);
    return bound;
}

std::string budget_out_of_memory_text(u64 bytes) {
    return core::format("%v, more memory than the system gave", figure_text(bytes));
}

bool budget_allocation_fails(Memory_Budget *budget) {
    if (!budget) return false;
    kts::lock(&budget->mutex);
    // Counts down to a single failure: a stored 3 lets two calls pass, fails the third, and then
    // rests at 0, which means off. Testing for 0 first keeps the counter from wrapping.
    const bool fail = budget->throw_after_charges != 0 && --budget->throw_after_charges == 0;
    kts::unlock(&budget->mutex);
    return fail;
}

bool charge_add(Budget_Charge *charge, u64 bytes, std::string *refusal) {
    if (!budget_charge(charge->budget, bytes, refusal)) return false;
    // Recorded before the possible throw, so that releasing the charge still gives these bytes
    // back.
    charge->bytes += bytes;
    if (bytes && budget_allocation_fails(charge->budget)) throw std::bad_alloc();
    return true;
}

void charge_remove(Budget_Charge *charge, u64 bytes) {
    // Clamped to this charge's own bytes, so giving back too much cannot eat into what others hold
    // in the same budget.
    bytes = std::min(bytes, charge->bytes);
    budget_release(charge->budget, bytes);
    charge->bytes -= bytes;
}

// Repeating it is harmless, as the charge then holds zero bytes.
void charge_release(Budget_Charge *charge) { charge_remove(charge, charge->bytes); }

Memory_Budget *import_budget(Context *ctx) { return ctx ? &ctx->import_budget : nullptr; }

}  // namespace kam
