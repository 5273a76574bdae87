/*
 * Writes the page policy as one line of directives joined by "; ", and can rewrite such a line
 * with script hashes added. with_script_hashes splits on the separator that production_policy
 * writes, so the two must agree on it.
 */
#include "host/content_policy.hpp"

#include <array>

namespace lv::host {

// Images and connections name the program's own origin where another webview would name the
// origins of its asset and IPC schemes.
std::string production_policy()
{
    const std::string origin(app_origin);
    const std::array<std::pair<std::string_view, std::string>, 11> directives { {
        { "default-src", "'self'" },
        { "script-src", "'self'" },
        { "style-src", "'self' 'unsafe-inline'" },
        { "img-src", "'self' asset: " + origin + " data:" },
        { "font-src", "'self'" },
        { "connect-src", "ipc: " + origin },
        { "object-src", "'none'" },
        { "base-uri", "'self'" },
        { "frame-src", "'none'" },
        { "worker-src", "'self'" },
        { "child-src", "'self'" },
    } };
    std::string text;
    for (const auto& [name, sources] : directives) {
        if (!text.empty()) text += "; ";
        text += name;
        text += ' ';
        text += sources;
    }
    return text;
}

std::string with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes)
{
    std::string out;
    std::size_t start = 0;
    // After the last directive start becomes size + 2, which ends the loop. An empty policy passes
    // through once and comes back empty.
    while (start <= policy.size()) {
        std::size_t end = policy.find("; ", start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view directive = policy.substr(start, end - start);
        if (!out.empty()) out += "; ";
        out += directive;
        // The name must fill the directive or be followed by a space, so "script-src-elem 'self'"
        // takes no hashes.
        if (directive == "script-src" || directive.starts_with("script-src "))
            for (const std::string& hash : hashes)
                out += ' ' + hash;
        start = end + 2;
    }
    return out;
}

} // namespace lv::host
