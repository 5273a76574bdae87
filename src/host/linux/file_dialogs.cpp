/*
 * Shows GTK's native file chooser and hands the choice back to a waiting thread. pick_folder and
 * pick_files fill a Request, and run_dialog posts it to the main thread and blocks on a future.
 * open_chooser shows the dialog there, and on_response fulfils the promise when the user answers.
 * An absent result means that nothing was chosen, as after a cancel.
 */
#include "host/linux/file_dialogs.hpp"

#include "host/linux/main_thread.hpp"

#include <cctype>
#include <cstdlib>
#include <future>
#include <gtk/gtk.h>
#include <sstream>
#include <string>

namespace lv::host::gtk {

namespace {

using Picked = std::optional<std::vector<std::string>>;

// What one dialog needs, owned by the posted job. The filter name counts only when there are
// extensions.
struct Request {
    std::string title;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    bool multiple = false;
    std::string filter_name;
    std::vector<std::string> extensions;
};

// Carries the promise from run_dialog through the chooser's signal data to on_response, which
// deletes it.
struct Pending {
    std::promise<Picked> answer;
};

// GTK's patterns are case-sensitive: "md" becomes "*.[mM][dD]".
std::string pattern_for(const std::string& extension)
{
    std::string pattern = "*.";
    for (char c : extension) {
        unsigned char letter = static_cast<unsigned char>(c);
        if (std::isalpha(letter)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(letter));
            pattern += static_cast<char>(std::toupper(letter));
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// Answers the local path, or the URI when the file has none. GLib allocates both strings, so each
// is copied and then freed.
std::string name_of(GFile* file)
{
    if (char* path = g_file_get_path(file)) {
        std::string text(path);
        g_free(path);
        return text;
    }
    char* uri = g_file_get_uri(file);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    auto* pending = static_cast<Pending*>(data);
    // Stays without a value for any response but accept, which is how a cancel differs from a
    // list.
    Picked picked;
    if (response == GTK_RESPONSE_ACCEPT) {
        picked.emplace();
        GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        for (GSList* item = files; item; item = item->next)
            picked->push_back(name_of(G_FILE(item->data)));
        // Frees the list and also drops the reference held on each file.
        g_slist_free_full(files, g_object_unref);
    }
    // Wakes the thread in run_dialog. Its future keeps the shared state alive, so the promise can
    // be deleted straight after.
    pending->answer.set_value(std::move(picked));
    delete pending;
    // Drops the reference that open_chooser got from creating the dialog; it had to last until the
    // response.
    g_object_unref(dialog);
}

void open_chooser(GtkWindow* parent, const Request& request, Pending* pending)
{
    GtkFileChooserNative* chooser
        = gtk_file_chooser_native_new(request.title.c_str(), parent, request.action, "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), request.multiple);
    // Lets the user pick files on remote mounts, which may have no local path; name_of then
    // answers their URI.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), FALSE);
    if (!request.extensions.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filter_name.c_str());
        for (const std::string& extension : request.extensions)
            gtk_file_filter_add_pattern(filter, pattern_for(extension).c_str());
        // The chooser takes ownership of the filter, so it is not released here.
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

Picked run_dialog(GtkWindow* parent, Request request)
{
#ifdef LUMAVELL_TEST_HOOKS
    // Test builds answer from LUMAVELL_TEST_PICK: the picked folder, or files one per line, or "cancel".
    if (const char* pick = std::getenv("LUMAVELL_TEST_PICK")) {
        if (std::string_view(pick) == "cancel") return std::nullopt;
        std::vector<std::string> items;
        std::istringstream lines(pick);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) items.push_back(line);
        return items;
    }
#endif
    // Waiting here would block the very loop that has to show the dialog and deliver its response.
    if (on_main_thread()) return std::nullopt;
    auto* pending = new Pending;
    // Taken before the job is posted, because on_response may have deleted the pending object by
    // the time this thread runs on.
    auto answer = pending->answer.get_future();
    post_to_main([parent, request = std::move(request), pending] { open_chooser(parent, request, pending); });
    return answer.get();
}

} // namespace

std::optional<std::filesystem::path> pick_folder(GtkWindow* parent, const FolderDialog& dialog)
{
    Request request;
    request.title = dialog.title;
    request.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    auto picked = run_dialog(parent, std::move(request));
    // An empty list counts as no choice, so front() is reached only with an item.
    if (!picked || picked->empty()) return std::nullopt;
    return std::filesystem::path(picked->front());
}

std::optional<std::vector<std::filesystem::path>> pick_files(GtkWindow* parent, const FileDialog& dialog)
{
    Request request;
    request.title = dialog.title;
    request.multiple = dialog.multiple;
    request.filter_name = dialog.filter_name;
    request.extensions = dialog.extensions;
    auto picked = run_dialog(parent, std::move(request));
    if (!picked) return std::nullopt;
    std::vector<std::filesystem::path> files(picked->begin(), picked->end());
    return files;
}

} // namespace lv::host::gtk
