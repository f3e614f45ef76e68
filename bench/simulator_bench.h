// What the simulator benchmarks share: the GL context and the simulator of the whole run, and a
// timer of the GPU sections.
#pragma once

#include "load_average.h"

#include "fumoraxy2/simulator/simulator.h"
#include "kui/kprofiler/kprofiler.h"
#include "support/gl_context.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace simulator_bench {

namespace fs = fumoraxy_simulator;
using ::load_average;

// CPU time of every thread of the process in milliseconds. llvmpipe runs its work on threads of
// this process that sleep while idle, so a pass's CPU time is the work it costs, which a shared
// machine's load disturbs far less than its wall time.
inline double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}


// The GL context of the whole run (null when none can be made), with debug output off: it
// costs time the application does not spend.
inline fumo_test::Gl_Context *gl_context() {
    static fumo_test::Gl_Context *ctx = [] {
        auto *c = new fumo_test::Gl_Context;
        std::string error;
        if (!fumo_test::create_gl_context(c, &error)) {
            std::fprintf(stderr, "no GL context: %s\n", error.c_str());
            delete c;
            return static_cast<fumo_test::Gl_Context *>(nullptr);
        }
        gl::api.Disable(GL_DEBUG_OUTPUT);
        return c;
    }();
    return ctx;
}

// One simulator for the whole run, made on first use (after `gl_context`).
inline fs::Context *simulator() {
    static fs::Context *ctx = [] {
        auto *c = new fs::Context;
        fs::init_context(c, nullptr);
        return c;
    }();
    return ctx;
}

// Times of the sections. llvmpipe runs a dispatch when the work is flushed, so a timestamp
// query would charge a pass to the section after it: every begin and end waits for the GPU
// (glFinish) and reads the clock instead. This serialises the work, which costs nothing on
// llvmpipe and little elsewhere.
struct Section_Timer {
    using Clock = std::chrono::steady_clock;
    struct Mark {
        std::string label;
        bool begin = false;
        Clock::time_point at;
        double cpu_ms = 0;  // `process_cpu_ms` at the mark
    };
    std::vector<Mark> marks;
    // When not empty, the only sections timed: the others neither wait nor record.
    std::vector<std::string> only;

    static Section_Timer *&current() {
        static Section_Timer *timer = nullptr;
        return timer;
    }
    void start() {
        marks.clear();
        current() = this;
        kprofiler::section_hooks.flags = kprofiler::flag_recording;
        kprofiler::section_hooks.record_event = [](kprofiler::Event_Kind kind, std::string_view label,
                                             const core::Source_Location &, kprofiler::Event_Value **out) {
            static kprofiler::Event_Value event;
            const std::vector<std::string> &only = current()->only;
            if (!only.empty() && std::find(only.begin(), only.end(), label) == only.end()) return false;
            gl::api.Finish();
            current()->marks.push_back(
                {std::string(label), kind == kprofiler::Event_Kind::Begin_OpenGL_Block, Clock::now(), process_cpu_ms()});
            *out = &event;
            return true;
        };
    }
    void stop() {
        kprofiler::section_hooks = kprofiler::Section_Hooks{};
        current() = nullptr;
    }
    // Adds each section's time of this run to `ms` (per label, in milliseconds), and its CPU
    // time (`process_cpu_ms`) to `cpu_ms` when given.
    void collect(std::map<std::string, double> *ms, std::map<std::string, double> *cpu_ms = nullptr) const {
        std::vector<const Mark *> open;
        for (const Mark &m : marks) {
            if (m.begin) {
                open.push_back(&m);
            } else if (!open.empty()) {
                const Mark &b = *open.back();
                (*ms)[b.label] += std::chrono::duration<double, std::milli>(m.at - b.at).count();
                if (cpu_ms) (*cpu_ms)[b.label] += m.cpu_ms - b.cpu_ms;
                open.pop_back();
            }
        }
    }
};

}  // namespace simulator_bench
