/*
 * Builds what the file operations hand back: revisions, validation and file system errors, and the
 * JSON form of entries and file contents.
 */
#include "util/sha256.hpp"
#include "workspace/open_project.hpp"

namespace lv::workspace {

namespace {

constexpr const char* not_utf8_message = "This file is not UTF-8 text and cannot be edited here.";
constexpr const char* entry_exists_message = "A file or folder with this name already exists. Choose another name.";

} // namespace

std::string content_revision(std::string_view bytes)
{
    return sha256_hex(bytes);
}

AppError validation_error(std::string message)
{
    return AppError::validation(std::move(message));
}

AppError not_utf8_text_error()
{
    return validation_error(not_utf8_message);
}

AppError entry_exists_error(std::error_code error)
{
    // Only this code becomes a message about the name; other errors keep their cause in the file
    // system error.
    if (error == std::errc::file_exists) return validation_error(entry_exists_message);
    return AppError::file_system(error);
}

std::string_view entry_kind_name(EntryKind kind)
{
    switch (kind) {
    case EntryKind::File:
        return "file";
    case EntryKind::Directory:
        return "directory";
    case EntryKind::Unsupported:
        return "unsupported";
    }
    // Reached only by a value outside the enumerators, and keeps the function from ending without
    // a return.
    return "unsupported";
}

RecordJson to_json(const ProjectEntry& entry)
{
    // RecordJson keeps insertion order, as the key order checked in the chat command tests shows,
    // so reordering these assignments changes the output.
    RecordJson json = RecordJson::object();
    json["name"] = entry.name;
    json["path"] = entry.path;
    json["kind"] = entry_kind_name(entry.kind);
    return json;
}

RecordJson to_json(const FileContent& content)
{
    RecordJson json = RecordJson::object();
    json["path"] = content.path;
    json["content"] = content.content;
    json["revision"] = content.revision;
    // Without a warning the key is absent, not null.
    if (content.warning) json["warning"] = *content.warning;
    return json;
}

} // namespace lv::workspace
