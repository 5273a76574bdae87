// Any text a page posts: parsing never fails unexpectedly, and what parses can be answered.

#include "host/bridge_protocol.hpp"
#include "host/link_rule.hpp"
#include "host/permission_gate.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto message = lv::host::parse_page_message(text)) {
        if (auto* call = std::get_if<lv::host::InvokeMessage>(&*message)) {
            (void)lv::host::result_item(call->id, true, lv::to_record_json(call->args));
            (void)lv::host::check_command(call->cmd, "main");
            if (call->args.is_object() && call->args.contains("url") && call->args["url"].is_string())
                (void)lv::host::check_link(call->args["url"].get<std::string>(), 1);
        }
    }
    // What the browser would get reads back as itself.
    if (auto link = lv::host::check_link(text, 1); !link.opened.empty()) {
        auto again = lv::host::check_link(link.opened, 1);
        if (again.opened != link.opened) __builtin_trap();
    }
    return 0;
}
