#pragma once
// The OpenGL ES 2 functions and constants, as the platform offers them to
// code that renders with a GLContext.

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
