/*
 * Gathers the gateway's models by requesting pages until one says there are no more. fetch_models
 * sends each request, gives the checked body to decode_model_page and lets keep_valid_models
 * filter the records into the growing list. Decoding goes over the body twice, once into a Json
 * value for the fields and once through DuplicateKeyCheck for repeated keys. One page's last_id
 * becomes the after_id of the next request, and an error on a later page discards the whole list.
 */
#include "provider/gateway/model_list.hpp"

#include "provider/gateway/gateway_errors.hpp"
#include "provider/gateway/gateway_request.hpp"
#include "runtime/time_limits.hpp"
#include "util/try.hpp"

#include <vector>

namespace lv::provider {

namespace {

using namespace std::chrono_literals;

constexpr auto page_timeout = 30s;

// Finds a named key of a page or of one of its model records given twice. The parsed value
// cannot tell, since it keeps only the last of equal keys.
class DuplicateKeyCheck {
public:
    // sax_parse also returns false on a syntax error, so only this flag tells a duplicate apart.
    bool duplicate_found() const { return duplicate_; }

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(Json::number_integer_t) { return value(); }
    bool number_unsigned(Json::number_unsigned_t) { return value(); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return value(); }
    bool string(Json::string_t&) { return value(); }
    bool binary(Json::binary_t&) { return value(); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    // Each watched key has a bit in its object's frame. A page with "has_more" twice sets bit 1,
    // making seen 2, then finds that bit set and stops the parse.
    bool key(Json::string_t& name)
    {
        Frame& frame = frames_.back();
        next_role_ = Role::Other;
        int bit = -1;
        if (frame.role == Role::Page) {
            if (name == "data") bit = 0, next_role_ = Role::Data;
            if (name == "has_more") bit = 1;
            if (name == "last_id") bit = 2;
        } else if (frame.role == Role::Model) {
            if (name == "id") bit = 0;
            if (name == "display_name") bit = 1;
        }
        if (bit < 0) return true;
        if (frame.seen & (1u << bit)) {
            duplicate_ = true;
            return false;
        }
        frame.seen |= 1u << bit;
        return true;
    }

private:
    // Page is the root object, Data the array under its "data", Model an object directly inside
    // that array. Everything else is Other, so an "id" nested deeper within a model record is not
    // counted as a repeat.
    enum class Role { Page, Data, Model, Other };
    struct Frame {
        Role role;
        unsigned seen = 0;
    };

    // The role the next value plays, from where it stands.
    Role role_here(bool is_object) const
    {
        if (frames_.empty()) return is_object ? Role::Page : Role::Other;
        const Frame& parent = frames_.back();
        if (parent.role == Role::Data) return is_object ? Role::Model : Role::Other;
        if (parent.role == Role::Page && next_role_ == Role::Data && !is_object) return Role::Data;
        return Role::Other;
    }

    bool open(bool is_object)
    {
        // role_here must run while the back frame is still the parent and before next_role_ is
        // reset, since it reads both to place the new value.
        frames_.push_back(Frame { role_here(is_object) });
        next_role_ = Role::Other;
        return true;
    }
    bool close()
    {
        frames_.pop_back();
        next_role_ = Role::Other;
        return true;
    }
    bool value()
    {
        next_role_ = Role::Other;
        return true;
    }

    std::vector<Frame> frames_;
    Role next_role_ = Role::Other;
    bool duplicate_ = false;
};

std::optional<Model> decode_model(const Json& record)
{
    if (!record.is_object()) return std::nullopt;
    auto id = record.find("id");
    auto display_name = record.find("display_name");
    if (id == record.end() || !id->is_string() || display_name == record.end() || !display_name->is_string())
        return std::nullopt;
    return Model { id->get<std::string>(), display_name->get<std::string>() };
}

} // namespace

std::optional<ModelPage> decode_model_page(std::string_view body)
{
    auto value = parse_json(body);
    if (!value || !value->is_object()) return std::nullopt;
    DuplicateKeyCheck check;
    Json::sax_parse(body.begin(), body.end(), &check);
    if (check.duplicate_found()) return std::nullopt;

    auto data = value->find("data");
    auto has_more = value->find("has_more");
    if (data == value->end() || !data->is_array() || has_more == value->end() || !has_more->is_boolean())
        return std::nullopt;
    ModelPage page;
    page.has_more = has_more->get<bool>();
    if (auto last_id = value->find("last_id"); last_id != value->end() && !last_id->is_null()) {
        if (!last_id->is_string()) return std::nullopt;
        page.last_id = last_id->get<std::string>();
    }
    page.data.reserve(data->size());
    for (const Json& record : *data) {
        auto model = decode_model(record);
        // One malformed record rejects the page, whereas a well-formed one with an empty or
        // overlong id is only dropped later by keep_valid_models.
        if (!model) return std::nullopt;
        page.data.push_back(std::move(*model));
    }
    return page;
}

void keep_valid_models(std::vector<Model>& list, const std::vector<Model>& page)
{
    for (const Model& model : page)
        if (!model.id.empty() && model.id.size() <= model_id_limit) list.push_back(model);
}

AppResult<std::vector<Model>> fetch_models(const GatewayClient& client, std::string_view credential)
{
    std::vector<Model> models;
    std::optional<std::string> cursor;
    // pages counts the pages already read, so at 10 the loop ends before an eleventh request goes
    // out.
    for (int pages = 0;; ++pages) {
        // A gateway that still announces more after the tenth page is not believed.
        if (pages == model_page_limit) return std::unexpected(invalid_response_error());
        auto request = TRY(gateway_request(client, HttpMethod::Get, "/v1/models", credential));
        request.query("limit", model_page_size);
        if (cursor) request.query("after_id", *cursor);
        request.timeout(runtime::scaled(page_timeout));

        auto response = TRY(std::move(request).send(GatewayWaits {}));
        response = TRY(check_gateway_status(std::move(response)));
        auto body = TRY(read_gateway_text(response));
        auto page = decode_model_page(body);
        if (!page) return std::unexpected(invalid_response_error());
        keep_valid_models(models, page->data);
        // The last page needs no last_id; its records are already in the list.
        if (!page->has_more) return models;
        // A missing cursor leaves no way on, and an unchanged one would ask for the same page
        // again. On the first page cursor is empty, so a last_id that is present differs from it.
        if (!page->last_id || page->last_id == cursor) return std::unexpected(invalid_response_error());
        cursor = std::move(page->last_id);
    }
}

} // namespace lv::provider
