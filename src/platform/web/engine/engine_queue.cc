/*
 * Keeps one process-wide queue that wraps each task as queue activity and hands it to GLib's
 * default main context.
 */
#include "platform/web/engine/engine_queue.h"

#include <glib.h>

#include <memory>

#include "platform/foundation/runloop/virtual_time.h"

namespace plat::web {

EngineQueue& EngineQueue::shared() {
  // Leaked on purpose: loads may finish while the process exits.
  static auto* queue = new std::shared_ptr<EngineQueue>(new EngineQueue());
  return **queue;
}

void EngineQueue::async(Task task) {
  // GLib carries only a pointer, so the task lives on the heap until the destroy notify below
  // deletes it.
  auto* held = new Task(detail::withQueueActivity(std::move(task)));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<Task*>(data); });
}

bool EngineQueue::isCurrent() const { return RunLoop::isMainThread(); }

}  // namespace plat::web
