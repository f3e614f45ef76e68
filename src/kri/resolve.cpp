/*
 * Builds the full text of a shader section by putting the modules it needs in front of it, each
 * after the modules it imports. Dependencies whose predicate holds are walked recursively into a
 * graph, which is then sorted and written out with a header comment before each part. The headers
 * give line ranges, so the running line count must match the text exactly.
 */
#include "kri/kri_internal.h"

#include "core/log.h"

#include <algorithm>
#include <deque>
#include <set>

namespace kri {

namespace {

struct Sorter_Entry {
    std::set<std::string> dependents;  // names that import this one
    i64 unplaced = 0;                  // distinct imports not placed yet
    bool walked = false;
};
using Sorter = std::map<std::string, Sorter_Entry, std::less<>>;

// Adds a module and everything it imports to the graph. It fails only on a module that imports
// itself; longer cycles are left to the sort.
bool add_module_dependencies(const Module_Table &modules, const Module &module, Sorter *sorter) {
    Sorter_Entry &self = (*sorter)[module.name];
    if (self.walked) return true;
    // Set before the recursion, so that two modules importing each other do not recurse without
    // end.
    self.walked = true;
    for (const std::string &name : module.dependencies) {
        if (name == module.name) return false;
        Sorter_Entry &dep = (*sorter)[name];
        // The set refuses a repeated import, so the count rises once per distinct import, matching
        // the single decrement in the sort.
        if (dep.dependents.insert(module.name).second) (*sorter)[module.name].unplaced += 1;
        auto it = modules.find(name);
        if (it != modules.end() && !add_module_dependencies(modules, it->second, sorter)) return false;
    }
    return true;
}

}  // namespace

// Counts newline characters, so "a\nb" gives 1 and empty text 0.
i64 count_lines(std::string_view text) { return i64(std::count(text.begin(), text.end(), '\n')); }

bool resolve_source(const Shader_Section &section, const Value_Map &values, const Module_Table &modules, i64 defines,
                    std::string *out) {
    Sorter sorter;
    for (const Shader_Dependency &dep : section.dependencies) {
        Predicate_Error error;
        bool on = evaluate_predicate(dep.predicate, values, &error);
        // An undeclared identifier is tolerated, and the returned value decides whether the
        // dependency is on.
        if (error != Predicate_Error::NONE && error != Predicate_Error::UNDECLARED_IDENTIFIER) {
            core::log_error("Failed to evaluate predicate: %q %s", dep.predicate, error);
            return false;
        }
        if (!on) continue;
        auto it = modules.find(dep.name);
        if (it == modules.end()) {
            core::log_error("Dependency %q not found", dep.name);
            return false;
        }
        if (!add_module_dependencies(modules, it->second, &sorter)) {
            core::log_error("Could not satisfy dependency %q", dep.name);
            return false;
        }
    }

    // Kahn's method with a queue; names ready at the same time go in byte order.
    std::deque<std::string> queue;
    for (const auto &[name, entry] : sorter)
        if (entry.unplaced == 0) queue.push_back(name);
    std::vector<std::string> order;
    while (!queue.empty()) {
        std::string name = std::move(queue.front());
        queue.pop_front();
        for (const std::string &dependent : sorter[name].dependents)  // a std::set: already sorted
            if (--sorter[dependent].unplaced == 0) queue.push_back(dependent);
        order.push_back(std::move(name));
    }
    // Members of a cycle, and modules that depend on one, never reach zero and so are missing from
    // the order.
    if (order.size() != sorter.size()) {
        for (const auto &[name, entry] : sorter)
            if (entry.unplaced > 0) core::log_error("Dependency %q forms a cycle", name);
        return false;
    }

    i64 line = defines + 1;
    for (const std::string &name : order) {
        auto it = modules.find(name);
        // Imports absent from the table still got a graph entry and are caught here, when `out`
        // may already hold earlier modules.
        if (it == modules.end()) {
            core::log_error("Dependency %q not found", name);
            return false;
        }
        i64 lines = count_lines(it->second.source);
        *out += core::format("// SECTION %q lines [%d, %d)\n", name, line, line + lines);
        *out += it->second.source;
        // The extra 1 is the header line. With 3 defines and a first module of 10 lines, its range
        // is [4, 14) and the next starts at 15.
        line += lines + 1;
    }
    i64 lines = count_lines(section.source);
    *out += core::format("// SECTION \"main\" lines [%d, %d) derived from %s [%d, %d)\n", line, line + lines, section.path,
                         section.line, section.line + lines - 1);
    *out += section.source;
    return true;
}

}  // namespace kri
