# Sourced by the scripts: the environment that the programs and tests run in.
# llvmpipe refuses "#version 460 core" without these overrides; a hardware driver does not need
# them, so they are set only when no GPU render node exists.
if ! ls /dev/dri/renderD* >/dev/null 2>&1; then
  export MESA_GL_VERSION_OVERRIDE=${MESA_GL_VERSION_OVERRIDE:-4.6}
  export MESA_GLSL_VERSION_OVERRIDE=${MESA_GLSL_VERSION_OVERRIDE:-460}
  export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1}
fi
