// For the GL tests of the render programs (viewport, accumulation, gizmos): while one lives, a
// uniform asked for by a name that neither stage of its program declares fails the test. GL
// ignores such a name without a word, so a misspelt or stale name would otherwise set nothing.
#pragma once

#include "fumoraxy2/shader/shader.h"

#include <gtest/gtest.h>

namespace fumo_test {

struct Fail_On_Undeclared_Uniforms {
    Fail_On_Undeclared_Uniforms() {
        shader::uniform_name_check = true;
        shader::undeclared_uniform_hook = fail;
    }
    ~Fail_On_Undeclared_Uniforms() { shader::undeclared_uniform_hook = nullptr; }
    static void fail(const shader::Render_Program *rp, std::string_view name) {
        ADD_FAILURE() << "uniform \"" << name << "\" is declared by neither stage of " << rp->vs_path << " "
                      << rp->fs_path;
    }
};

}  // namespace fumo_test
