/*
 * Takes a page's script message from raw text to an answer. Messages from other addresses and
 * unreadable text are dropped, then the permission gate refuses a call, has it run here as a
 * framework command, or leaves it to the application. The session turns the page id into a
 * generation, and that number goes with the later session calls made for the message. Updater work
 * runs in spawned tasks that answer through the same responder when they finish.
 */
#include "host/command_router.hpp"

#include "host/bridge_protocol.hpp"
#include "host/command_call.hpp"
#include "host/content_policy.hpp"
#include "host/link_rule.hpp"
#include "host/permission_gate.hpp"
#include "runtime/task_pool.hpp"

#include <cctype>
#include <limits>

namespace lv::host {

namespace {

// Calls are gated and forwarded under this one label.
constexpr std::string_view main_window = "main";
// A scope id that admits no address.
constexpr int no_scope = -1;

// Reads a framework command's arguments, with the same rejection texts as application commands.
class FrameworkArgs {
public:
    // Rejection texts use the part after the bar: "plugin:event|listen" gives "listen". A name
    // without a bar is kept whole, because npos + 1 wraps to 0.
    FrameworkArgs(const Json& args, std::string_view name)
        : args_(args)
        , command_(name.substr(name.find('|') + 1))
    {
    }

    const Json* find(std::string_view key) const
    {
        // Arguments that are not an object read as having no keys, so a required key is then
        // reported as missing.
        if (!args_.is_object()) return nullptr;
        auto found = args_.find(key);
        return found == args_.end() ? nullptr : &*found;
    }

    std::expected<std::string, std::string> string(std::string_view key) const
    {
        const Json* value = find(key);
        if (!value) return std::unexpected(missing(key));
        if (!value->is_string()) return std::unexpected(invalid(key, "expected a string"));
        return value->get<std::string>();
    }

    std::expected<std::uint64_t, std::string> number(std::string_view key, std::uint64_t largest) const
    {
        const Json* value = find(key);
        if (!value) return std::unexpected(missing(key));
        // Negative numbers and fractions are not unsigned in the JSON value, so they are refused
        // along with values above the limit.
        if (!value->is_number_unsigned() || value->get<std::uint64_t>() > largest)
            return std::unexpected(invalid(key, "expected an unsigned integer"));
        return value->get<std::uint64_t>();
    }

    // A resource id the session handed out.
    std::expected<std::uint32_t, std::string> rid(std::string_view key) const
    {
        // The limit makes the cast below lossless: 4294967296 is rejected instead of turning into
        // 0.
        auto value = number(key, std::numeric_limits<std::uint32_t>::max());
        if (!value) return std::unexpected(value.error());
        return static_cast<std::uint32_t>(*value);
    }

    std::expected<std::uint64_t, std::string> channel_id(std::string_view key) const
    {
        const Json* value = find(key);
        if (!value) return std::unexpected(missing(key));
        // {"$channel": 7} gives 7, while a bare 7 is refused. The end iterator only fills in for a
        // non-object, which the next line rejects before looking at it.
        auto id = value->is_object() ? value->find("$channel") : value->end();
        if (!value->is_object() || id == value->end() || !id->is_number_unsigned())
            return std::unexpected(invalid(key, "expected a channel reference"));
        return id->get<std::uint64_t>();
    }

    std::string invalid(std::string_view key, std::string_view reason) const
    {
        return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
    }

private:
    std::string missing(std::string_view key) const
    {
        return invalid(key, "command " + command_ + " missing required key " + std::string(key));
    }

    // Held by reference, so this reader must not outlive the JSON. Spawned tasks capture the
    // values already read, not the reader.
    const Json& args_;
    std::string command_;
};

bool valid_event_name(std::string_view name)
{
    if (name.empty()) return false;
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_'))
            return false;
    return true;
}

RecordJson progress(std::string_view event)
{
    RecordJson message = RecordJson::object();
    message["event"] = event;
    return message;
}

} // namespace

std::string not_available(std::string_view name)
{
    return "Command " + std::string(name) + " is not available in this program";
}

CommandRouter::CommandRouter(
    PageSession& session, WindowControl& window, std::shared_ptr<const Updater> updater, ApplicationInvoke invoke)
    : session_(session)
    , window_(window)
    , updater_(std::move(updater))
    , invoke_(std::move(invoke))
{
}

// The origin is compared with a slash added, so an address that merely begins with the same text
// does not match. Messages dropped here get no answer.
void CommandRouter::on_message(std::string_view text, std::string_view page_uri)
{
    // Only the program's own pages speak to the host.
    if (!page_uri.starts_with(std::string(app_origin) + "/")) return;
    auto message = parse_page_message(text);
    if (!message) return;
    if (auto* hello = std::get_if<HelloMessage>(&*message)) {
        session_.hello(hello->page);
        return;
    }
    if (auto* unreadable = std::get_if<UnreadableCall>(&*message)) {
        // A page id without a generation has no responder to reject through, so the call is
        // dropped silently.
        if (auto generation = session_.generation_of(unreadable->page))
            session_.responder(*generation, unreadable->id)->reject(std::string(unreadable_call_text));
        return;
    }
    auto& call = std::get<InvokeMessage>(*message);
    auto generation = session_.generation_of(call.page);
    if (!generation) return;
    auto responder = session_.responder(*generation, call.id);
    // The gate decides by name and window before any argument is read. The name is moved out only
    // after this switch, since the gate, the rejection and the framework branch still need it.
    switch (check_command(call.cmd, main_window)) {
    case GateVerdict::Refused:
        responder->reject(not_allowed_by_acl(call.cmd));
        return;
    case GateVerdict::Admitted:
        framework(call.cmd, *generation, call.args, responder);
        return;
    case GateVerdict::Application:
        break;
    }
    app::CommandCall command;
    command.name = std::move(call.cmd);
    command.args = std::move(call.args);
    command.responder = std::move(responder);
    command.window = std::string(main_window);
    // The generation is fixed when the call arrives, so a channel opened later is still looked up
    // for the calling page. The session is held as a plain pointer and must outlive the command.
    command.open_channel = [session = &session_, generation = *generation](
                               std::uint64_t id) { return session->channel(generation, id); };
    invoke_(std::move(command));
}

void CommandRouter::framework(const std::string& name, std::uint64_t generation, const Json& raw_args,
    const std::shared_ptr<app::Responder>& responder)
{
    FrameworkArgs args(raw_args, name);
    // Captures the responder by reference, so it serves only the synchronous checks; the tasks
    // below hold their own copy of the responder.
    auto reject = [&](const std::string& text) { responder->reject(text); };

    if (name == "plugin:event|listen") {
        auto event = args.string("event");
        if (!event) return reject(event.error());
        if (!valid_event_name(*event))
            return reject(
                args.invalid("event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
        auto handler = args.number("handler", std::numeric_limits<std::uint32_t>::max());
        if (!handler) return reject(handler.error());
        // An answer is sent only when the session gives a listener id.
        if (auto id = session_.listen(generation, std::move(*event), *handler)) responder->resolve(*id);
        return;
    }
    if (name == "plugin:event|unlisten") {
        auto event = args.string("event");
        if (!event) return reject(event.error());
        auto id = args.number("eventId", std::numeric_limits<std::uint64_t>::max());
        if (!id) return reject(id.error());
        session_.unlisten(generation, *id);
        return responder->resolve(nullptr);
    }
    if (name == "plugin:opener|open_url") {
        auto url = args.string("url");
        if (!url) return reject(url.error());
        const Grant* grant = find_grant(name);
        // A missing grant, or one without a scope, still goes through the link check, under the id
        // that admits nothing.
        LinkVerdict link = check_link(*url, grant && grant->scope ? *grant->scope : no_scope);
        if (!link.refusal.empty()) return reject(link.refusal);
        // The page never names a program; one it did name would not be run.
        if (const Json* with = args.find("with"); with && !with->is_null())
            return reject(not_allowed_to_open(*url) + " with a chosen program");
        // Opens the address the check handed back, not the text the page sent.
        auto opened = window_.open_url(link.opened);
        if (!opened) return reject(opened.error());
        return responder->resolve(nullptr);
    }
    if (name == "plugin:window|close") {
        // Answered first, so that the answer does not depend on the page outliving the close.
        responder->resolve(nullptr);
        return window_.request_close();
    }
    if (name == "plugin:window|destroy") {
        responder->resolve(nullptr);
        return window_.destroy();
    }
    if (name == "plugin:resources|close") {
        auto rid = args.rid("rid");
        if (!rid) return reject(rid.error());
        session_.close_resource(generation, *rid);
        return responder->resolve(nullptr);
    }
    // Must stay ahead of the updater branches, which use the pointer without testing it.
    if (name.starts_with("plugin:updater|") && !updater_) return reject(not_available(name));
    if (name == "plugin:updater|check") {
        // The task shares ownership of the updater but holds the session by plain pointer, so the
        // session must outlive it.
        runtime::spawn([updater = updater_, session = &session_, generation, responder] {
            auto offer = updater->check();
            if (!offer) return responder->reject(offer.error());
            // There are two layers: the outer result carries a failed check, and an empty inner
            // pointer means no offer, which is answered with null.
            if (!*offer) return responder->resolve(nullptr);
            // Registered as a resource so that later download and install calls can name the offer
            // by its id.
            auto rid = session->add_resource(generation, *offer);
            if (rid) responder->resolve(describe_offer(**offer, *rid));
        });
        return;
    }
    if (name == "plugin:updater|download") {
        auto channel_id = args.channel_id("onEvent");
        if (!channel_id) return reject(channel_id.error());
        auto rid = args.rid("rid");
        if (!rid) return reject(rid.error());
        // An unknown id and an id of some other kind of resource both give null here. The task's
        // copy of the pointer keeps the offer alive even if the page closes the resource
        // meanwhile.
        auto offer = std::dynamic_pointer_cast<UpdateOffer>(session_.resource(generation, *rid));
        if (!offer) return reject("The update is no longer available.");
        auto channel = session_.channel(generation, *channel_id);
        runtime::spawn([updater = updater_, session = &session_, generation, responder, offer, channel] {
            // Progress is optional: without a channel the download still runs, and the result of
            // send is not looked at.
            if (channel) channel->send(progress("Started"));
            auto bytes = updater->download(*offer);
            if (!bytes) return responder->reject(bytes.error());
            if (channel) channel->send(progress("Finished"));
            auto downloaded = std::make_shared<DownloadedUpdate>();
            // Ties the bytes to their offer, which install checks before using them.
            downloaded->offer = offer;
            downloaded->bytes = std::move(*bytes);
            // The page receives an id for the bytes, not the bytes themselves.
            if (auto bytes_rid = session->add_resource(generation, std::move(downloaded)))
                responder->resolve(*bytes_rid);
        });
        return;
    }
    if (name == "plugin:updater|install") {
        auto update_rid = args.rid("updateRid");
        if (!update_rid) return reject(update_rid.error());
        auto bytes_rid = args.rid("bytesRid");
        if (!bytes_rid) return reject(bytes_rid.error());
        auto offer = std::dynamic_pointer_cast<UpdateOffer>(session_.resource(generation, *update_rid));
        auto downloaded = std::dynamic_pointer_cast<DownloadedUpdate>(session_.resource(generation, *bytes_rid));
        if (!offer || !downloaded) return reject("The update is no longer available.");
        // Compares pointers, not contents: the bytes must come from a download of this very offer
        // object.
        if (downloaded->offer != offer) return reject("The downloaded file belongs to another update.");
        runtime::spawn([updater = updater_, window = &window_, responder, offer, downloaded] {
            auto installed = updater->install(*offer, downloaded->bytes);
            if (!installed) return responder->reject(installed.error());
            // The answer goes out before the restart, which is reached only after a successful
            // install.
            responder->resolve(nullptr);
            window->restart();
        });
        return;
    }
    // Reached by names the gate admits but no branch above handles.
    reject(not_available(name));
}

} // namespace lv::host
