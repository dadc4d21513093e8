/*
 * Defines a GObject subclass of WebKit's input method context that passes focus notifications on
 * to a callback. observeEditing makes an instance, gives it the callback and installs it on the
 * view; from then on the engine calls the functions set in the class, and both focus functions go
 * through report.
 */
#include "platform/web/engine/editing_observer.h"

#include <utility>

namespace plat::web {

namespace {

struct HbEditingObserver {
  WebKitInputMethodContext parent;
  // Owned, and held by pointer: GObject allocates the instance as plain memory and runs no C++
  // constructor or destructor for it.
  std::function<void(bool)>* changed;
};

struct HbEditingObserverClass {
  WebKitInputMethodContextClass parent;
};

G_DEFINE_TYPE(HbEditingObserver, hb_editing_observer, WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

HbEditingObserver* asObserver(WebKitInputMethodContext* context) {
  return G_TYPE_CHECK_INSTANCE_CAST(context, hb_editing_observer_get_type(), HbEditingObserver);
}

void report(WebKitInputMethodContext* context, bool editing) {
  HbEditingObserver* observer = asObserver(context);
  // Null until observeEditing sets it; an empty std::function would throw if called.
  if (observer->changed && *observer->changed) (*observer->changed)(editing);
}

void focusIn(WebKitInputMethodContext* context) { report(context, true); }
void focusOut(WebKitInputMethodContext* context) { report(context, false); }

// Keys are not composed: the engine handles each itself.
gboolean filterKey(WebKitInputMethodContext*, GdkEventKey*) { return FALSE; }

void noPreedit(WebKitInputMethodContext*, gchar** text, GList** underlines, guint* cursor) {
  if (text) *text = g_strdup("");
  if (underlines) *underlines = nullptr;
  if (cursor) *cursor = 0;
}

void finalize(GObject* object) {
  // Must come before the parent's finalize, after which the instance can no longer be used.
  delete reinterpret_cast<HbEditingObserver*>(object)->changed;
  G_OBJECT_CLASS(hb_editing_observer_parent_class)->finalize(object);
}

void hb_editing_observer_class_init(HbEditingObserverClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  WebKitInputMethodContextClass* context = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass);
  context->notify_focus_in = focusIn;
  context->notify_focus_out = focusOut;
  context->filter_key_event = filterKey;
  context->get_preedit = noPreedit;
}

void hb_editing_observer_init(HbEditingObserver* observer) { observer->changed = nullptr; }

}  // namespace

void observeEditing(WebKitWebView* view, std::function<void(bool editing)> changed) {
  auto* observer = static_cast<HbEditingObserver*>(g_object_new(hb_editing_observer_get_type(), nullptr));
  observer->changed = new std::function<void(bool)>(std::move(changed));
  webkit_web_view_set_input_method_context(view, WEBKIT_INPUT_METHOD_CONTEXT(observer));
  // Drops the reference from g_object_new; the view's own keeps the observer alive.
  g_object_unref(observer);
}

}  // namespace plat::web
