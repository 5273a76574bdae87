/*
 * Hands jobs to GLib's default main loop and tells whether the calling thread owns that loop.
 */
#include "host/linux/main_thread.hpp"

#include <glib.h>

namespace lv::host::gtk {

namespace {

gboolean run_job(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_job(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void post_to_main(std::function<void()> job)
{
    // The source owns the heap copy of the job: it runs once, and free_job deletes it when the
    // source is removed.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)), free_job);
}

bool on_main_thread()
{
    return g_main_context_is_owner(g_main_context_default());
}

} // namespace lv::host::gtk
