// Prints the content security policy the program sends with its page, for the page tests, which
// serve the same web build from a plain HTTP server.
#include "host/asset_table.hpp"
#include "host/content_policy.hpp"
#include "host/embedded_assets.hpp"

#include <cstdio>

int main()
{
    const lv::host::AssetTable table = lv::host::embedded_asset_table();
    const auto page = lv::host::serve_asset(table, "/index.html", lv::host::production_policy());
    if (!page) {
        std::fprintf(stderr, "%s\n", page.error().c_str());
        return 1;
    }
    std::printf("%s\n", page->content_security_policy.c_str());
    return 0;
}
