#include "platform/gl/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/gl/gl_api.h"

namespace plat {

namespace {

bool hasExtension(const char* extensions, std::string_view name) {
  if (extensions == nullptr) return false;
  std::string_view list(extensions);
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(' ', start);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

Error glError(int64_t code, const std::string& description) {
  return Error{kGLErrorDomain, code, Value::dictionary({{kLocalizedDescriptionKey, Value(description)}})};
}

// The process's one surfaceless display, opened on first use and kept until
// exit: contexts may live as long as the process.
struct SurfacelessDisplay {
  EGLDisplay display = EGL_NO_DISPLAY;
  bool configless = false;
  std::string failure;  // why there is no display

  SurfacelessDisplay() {
    // Our targets are small (a card, a blurred screen) and a warp is one
    // scene: the software rasteriser's worker threads cost more in hand-offs
    // than they save, and on a busy machine a frame waits for all of them.
    // Drawing on the calling thread keeps a warp's time short and steady. A
    // value set by the user stays.
    ::setenv("LP_NUM_THREADS", "0", /*overwrite=*/0);
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
      failure = "EGL offers no surfaceless platform";
      return;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
      failure = "EGL cannot open platform displays";
      return;
    }
    EGLDisplay candidate = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (candidate == EGL_NO_DISPLAY || eglInitialize(candidate, &major, &minor) != EGL_TRUE) {
      failure = "the surfaceless display did not initialise";
      return;
    }
    const char* extensions = eglQueryString(candidate, EGL_EXTENSIONS);
    // Without surfaceless contexts nothing can be made current here.
    if (!hasExtension(extensions, "EGL_KHR_surfaceless_context")) {
      eglTerminate(candidate);
      failure = "the display cannot make a context current without a surface";
      return;
    }
    configless = hasExtension(extensions, "EGL_KHR_no_config_context") ||
                 hasExtension(extensions, "EGL_MESA_configless_context");
    display = candidate;
  }

  static SurfacelessDisplay& shared() {
    static SurfacelessDisplay instance;
    return instance;
  }
};

EGLConfig chooseConfig(EGLDisplay display) {
  const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_DONT_CARE, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (eglChooseConfig(display, attributes, &config, 1, &count) != EGL_TRUE || count < 1) return nullptr;
  return config;
}

}  // namespace

std::shared_ptr<GLContext> GLContext::create(Error* error) {
  SurfacelessDisplay& shared = SurfacelessDisplay::shared();
  if (shared.display == EGL_NO_DISPLAY) {
    if (error != nullptr) *error = glError(kGLErrorNoDisplay, shared.failure);
    return nullptr;
  }
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
    if (error != nullptr) *error = glError(kGLErrorNoContext, "EGL does not offer OpenGL ES");
    return nullptr;
  }
  EGLConfig config = shared.configless ? EGL_NO_CONFIG_KHR : chooseConfig(shared.display);
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = EGL_NO_CONTEXT;
  if (shared.configless || config != nullptr) {
    context = eglCreateContext(shared.display, config, EGL_NO_CONTEXT, attributes);
  }
  if (context == EGL_NO_CONTEXT) {
    if (error != nullptr) *error = glError(kGLErrorNoContext, "the display made no OpenGL ES 2 context");
    return nullptr;
  }
  return std::make_shared<GLContext>(Passkey{}, shared.display, context);
}

GLContext::GLContext(Passkey, void* display, void* context) : display_(display), context_(context) {}

GLContext::~GLContext() {
  // A context still current here would stay alive, bound to this thread.
  if (isCurrent()) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
}

bool GLContext::isCurrent() const { return eglGetCurrentContext() == context_; }

GLCurrentScope::GLCurrentScope(std::shared_ptr<GLContext> context)
    : context_(std::move(context)), lock_(context_->useMutex_) {
  previousContext_ = eglGetCurrentContext();
  if (previousContext_ == context_->context_) {
    current_ = true;
    return;
  }
  previousDisplay_ = eglGetCurrentDisplay();
  previousDraw_ = eglGetCurrentSurface(EGL_DRAW);
  previousRead_ = eglGetCurrentSurface(EGL_READ);
  if (previousContext_ != EGL_NO_CONTEXT) glFlush();

  bool made = !context_->makeCurrentFails_ &&
              eglMakeCurrent(context_->display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_->context_) == EGL_TRUE;
  if (made) {
    switched_ = true;
    current_ = true;
    return;
  }
  // A failed bind may have released the caller's context; give it back.
  if (eglGetCurrentContext() != previousContext_) {
    if (previousContext_ != EGL_NO_CONTEXT) {
      eglMakeCurrent(previousDisplay_, previousDraw_, previousRead_, previousContext_);
    }
  }
}

GLCurrentScope::~GLCurrentScope() {
  if (!switched_) return;
  glFlush();
  if (previousContext_ != EGL_NO_CONTEXT) {
    eglMakeCurrent(previousDisplay_, previousDraw_, previousRead_, previousContext_);
  } else {
    eglMakeCurrent(context_->display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
}

}  // namespace plat
