/*
 * Converts content blocks between their C++ variant and JSON, in both directions. Writing goes
 * through one template, `block_json`, which serves the stored record form and the generic form,
 * and `blocks_text` turns a list into its stored text. Reading goes through `parse_blocks`, which
 * parses the text twice: once into a DOM from which `block_from_json` builds the blocks, and once
 * as events to find repeated keys, which the DOM no longer shows. The first rule broken fails the
 * whole list.
 */
#include "db/block_record.hpp"

#include "db/record_object.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <type_traits>

namespace lv::db {

namespace {

constexpr std::string_view unsaveable_message = "This response could not be saved.";
// The deepest nesting the store's JSON check (SQLite 3.40's json_valid) accepts. A stored list holds
// a tool input of up to max_json_depth levels inside two levels of its own, so lists are read with
// this bound.
constexpr std::size_t stored_json_depth = 2000;

// Joins several lambdas into one visitor by inheriting their call operators. As each visit below
// names the block types without a catch-all, a new type in the variant does not compile until it
// is handled there.
template <class... F> struct Overloaded : F... {
    using F::operator()...;
};

// These names are the stored tags. They must agree with those in `named_keys` and
// `block_from_json`, or blocks that were written would not be read back.
std::string_view block_type(const Block& block)
{
    return std::visit(Overloaded {
                          [](const TextBlock&) { return std::string_view("text"); },
                          [](const ToolUseBlock&) { return std::string_view("tool_use"); },
                          [](const ToolResultBlock&) { return std::string_view("tool_result"); },
                      },
        block);
}

// The keys a block of this type is read from, "type" included.
std::span<const std::string_view> named_keys(std::string_view type)
{
    // Static, because the returned span points into these arrays after the function has returned.
    // A new field needs its key here too, or a repeat of it would go unnoticed.
    static constexpr std::array<std::string_view, 2> text = { "type", "text" };
    static constexpr std::array<std::string_view, 4> tool_use = { "type", "id", "name", "input" };
    static constexpr std::array<std::string_view, 4> tool_result = { "type", "tool_use_id", "content", "is_error" };
    if (type == "text") return text;
    if (type == "tool_use") return tool_use;
    if (type == "tool_result") return tool_result;
    return {};
}

std::expected<std::string, std::string> string_field(const Json& object, std::string_view key)
{
    auto found = object.find(key);
    // A key that is present but null is not missing; it fails the type check on the next line.
    if (found == object.end()) return std::unexpected("missing field `" + std::string(key) + "`");
    if (!found->is_string()) return std::unexpected("invalid type for `" + std::string(key) + "`, expected a string");
    return found->get<std::string>();
}

// Records, per block of the top-level array, the keys that appear more than once. The DOM
// parser keeps only the last of duplicate keys, so they have to be seen while parsing.
class DuplicateKeyFinder : public nlohmann::json_sax<Json> {
public:
    // One entry for each object directly inside the top-level array, in order, empty when no key
    // repeats. The entries match the array's indexes only as long as all elements before are
    // objects.
    std::vector<std::set<std::string>> duplicates;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override
    {
        // Pushed before the test, because `in_block` looks at the object just entered. For
        // `[{"input": {}}]` the stack is array, object at the block, and three deep at the inner
        // object, which therefore neither clears `keys_` nor adds an entry.
        open_.push_back(true);
        if (in_block()) {
            keys_.clear();
            duplicates.emplace_back();
        }
        return true;
    }
    bool key(string_t& key) override
    {
        // The insert fails when the key was seen before in this block. In
        // `[{"type":"text","text":"a","text":"b"}]` the second `text` does so and lands in
        // `duplicates[0]`. Keys of nested objects are passed over, so a repeat inside a tool's
        // input is not recorded.
        if (in_block() && !keys_.insert(key).second) duplicates.back().insert(key);
        return true;
    }
    bool end_object() override
    {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override
    {
        open_.push_back(false);
        return true;
    }
    bool end_array() override
    {
        open_.pop_back();
        return true;
    }
    // Returning false stops the parse instead of throwing.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // An object directly inside the top-level array.
    bool in_block() const { return open_.size() == 2 && !open_[0] && open_[1]; }

    std::vector<bool> open_; // true for an object, false for an array
    std::set<std::string> keys_;
};

// The one writer of both forms: a record (declared order, input as a record value) or a generic value.
template <class J> J block_json(const Block& block, J json)
{
    // Set first because the record form keeps the order in which keys are added, and the stored
    // text depends on it.
    json["type"] = block_type(block);
    std::visit(Overloaded {
                   [&](const TextBlock& text) { json["text"] = text.text; },
                   [&](const ToolUseBlock& use) {
                       json["id"] = use.id;
                       json["name"] = use.name;
                       // Decided at compile time: the two forms are different JSON types, and only
                       // the record form needs the input converted.
                       if constexpr (std::is_same_v<J, RecordJson>)
                           json["input"] = to_record_json(use.input);
                       else
                           json["input"] = use.input;
                   },
                   [&](const ToolResultBlock& result) {
                       json["tool_use_id"] = result.tool_use_id;
                       json["content"] = result.content;
                       json["is_error"] = result.is_error;
                   },
               },
        block);
    return json;
}

} // namespace

RecordJson to_json(const Block& block)
{
    return block_json(block, record_object(4));
}

RecordJson to_json(const std::vector<Block>& blocks)
{
    RecordJson json = RecordJson::array();
    for (const auto& block : blocks)
        json.push_back(to_json(block));
    return json;
}

Json to_generic_json(const Block& block)
{
    return block_json(block, Json::object());
}

AppResult<std::string> blocks_text(const std::vector<Block>& blocks)
{
    // The strict writer: text that is not UTF-8 would not read back as the same blocks.
    try {
        // `dump` throws on a string that is not valid UTF-8, and the handler turns that into an
        // error the caller can show. An empty list gives `[]`.
        return to_json(blocks).dump();
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(AppError::validation(std::string(unsaveable_message)));
    }
}

std::expected<Block, std::string> block_from_json(const Json& value)
{
    // Has to come first, as the lookups below expect an object.
    if (!value.is_object()) return std::unexpected(std::string("a block is not an object"));
    auto type = string_field(value, "type");
    if (!type) return std::unexpected(type.error());
    if (*type == "text") {
        auto text = string_field(value, "text");
        if (!text) return std::unexpected(text.error());
        return TextBlock { std::move(*text) };
    }
    if (*type == "tool_use") {
        auto id = string_field(value, "id");
        if (!id) return std::unexpected(id.error());
        auto name = string_field(value, "name");
        if (!name) return std::unexpected(name.error());
        auto input = value.find("input");
        // Only absence is an error. A null input is a JSON value like any other and is kept.
        if (input == value.end()) return std::unexpected(std::string("missing field `input`"));
        return ToolUseBlock { std::move(*id), std::move(*name), *input };
    }
    if (*type == "tool_result") {
        auto tool_use_id = string_field(value, "tool_use_id");
        if (!tool_use_id) return std::unexpected(tool_use_id.error());
        auto content = string_field(value, "content");
        if (!content) return std::unexpected(content.error());
        bool is_error = false;
        // May be left out, which means false, but when present it must be a boolean: null or 0
        // fails the block.
        if (auto flag = value.find("is_error"); flag != value.end()) {
            if (!flag->is_boolean())
                return std::unexpected(std::string("invalid type for `is_error`, expected a boolean"));
            is_error = flag->get<bool>();
        }
        return ToolResultBlock { std::move(*tool_use_id), std::move(*content), is_error };
    }
    return std::unexpected("unknown block type `" + *type + "`");
}

std::expected<std::vector<Block>, std::string> parse_blocks(std::string_view text)
{
    // Run before the event parse, so text that is not JSON or not an array is turned away before
    // the finder sees it.
    auto parsed = parse_json(text, { .max_depth = stored_json_depth });
    if (!parsed) return std::unexpected(std::string("not JSON"));
    if (!parsed->is_array()) return std::unexpected(std::string("blocks are not an array"));
    DuplicateKeyFinder finder;
    Json::sax_parse(text.begin(), text.end(), &finder);

    std::vector<Block> blocks;
    blocks.reserve(parsed->size());
    for (std::size_t index = 0; index < parsed->size(); ++index) {
        // An element that is not an object fails here and ends the loop. So whenever the check
        // below is reached, the elements so far were all objects and `index` points at this
        // block's own entry in the finder.
        auto block = block_from_json((*parsed)[index]);
        if (!block) return std::unexpected(block.error());
        if (index < finder.duplicates.size()) {
            // Only keys that this type of block reads count. A repeated `text` fails a text block,
            // while a repeated `note`, or a repeated `id` in a text block, is ignored like other
            // unknown keys.
            auto names = named_keys(block_type(*block));
            for (const auto& key : finder.duplicates[index])
                if (std::find(names.begin(), names.end(), key) != names.end())
                    return std::unexpected("duplicate field `" + key + "`");
        }
        blocks.push_back(std::move(*block));
    }
    return blocks;
}

} // namespace lv::db
