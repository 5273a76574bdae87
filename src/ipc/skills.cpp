/*
 * Finds, reads and checks skill files for an import, and passes the commands on stored skills to
 * the database. A scan turns its source into candidate paths, loads the stored skills and then
 * makes one draft per candidate, with a problem text where the file can't be imported. The scan
 * itself stores nothing; import_skills does that in a separate call with the drafts it is given. A
 * problem with one file stays in that file's entry, so the other files still get scanned.
 */
#include "ipc/skills.hpp"

#include "agent/tools/skill_file.hpp"
#include "platform/folder_handle.hpp"
#include "platform/home_folder.hpp"
#include "state/app_state.hpp"
#include "util/try.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <expected>
#include <fcntl.h>
#include <set>

namespace lv::ipc {

namespace {

namespace fs = std::filesystem;

struct KnownSource {
    std::string_view id;
    std::string_view label;
    std::string_view folder; // below the home folder
};

// skill_sources lists the folders in this order. scan_skills names the same ids in its own
// condition, so a new entry has to be added there too.
constexpr KnownSource known_sources[] = {
    { "claude", "Claude Code", ".claude/skills" },
    { "codex", "Codex", ".codex/skills" },
};

db::SkillInput draft_input(agent::tools::SkillDraft draft)
{
    return { std::nullopt, std::move(draft.name), std::move(draft.description), std::move(draft.instructions) };
}

bool is_link(const fs::path& path)
{
    // symlink_status looks at the path itself and doesn't follow it, so a dangling link still
    // counts as a link. When the look fails, the answer is false.
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

// A skill file candidate: a regular file, or a link the scan reports instead of reading.
bool is_candidate(const fs::path& path)
{
    std::error_code error;
    // is_regular_file follows links, so a link to a real file passes here already; is_link adds
    // dangling links and links to anything else.
    return fs::is_regular_file(path, error) || is_link(path);
}

std::string path_text(const fs::path& path)
{
    // File names may hold bytes that aren't UTF-8, and this text ends up in JSON.
    return to_valid_utf8(path.string());
}

// The file's text when it is a regular file of at most 64 KiB holding UTF-8, else the problem to
// show. The file itself is never opened through a link (folders above it may be links). The read
// is bounded by the limit, not by the size seen before it, and never blocks on a FIFO.
std::expected<std::string, std::string_view> read_skill_file(const fs::path& path)
{
    int opened = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Saved at once, because later calls may change errno before it is looked at.
    int open_error = errno;
    platform::UniqueFd fd(opened);
    if (!fd) {
        // O_NOFOLLOW gives ELOOP when the file is a link, but a loop among the folders above gives
        // the same error, so the path is looked at again before it is called a link.
        bool linked = open_error == ELOOP && is_link(path);
        return std::unexpected(linked ? linked_skill_message : unreadable_skill_message);
    }
    // Kind and size come from the open descriptor, so they describe the very file read below even
    // if the path is replaced meanwhile.
    auto info = platform::stat_open_file(fd.get());
    if (!info || info->kind != platform::NodeKind::Regular || info->size > max_skill_file_bytes)
        return std::unexpected(unreadable_skill_message);
    // One byte more than the limit is asked for: a file that grew after the size check comes back
    // as 65537 bytes and is refused, while one of exactly 65536 passes.
    auto bytes = platform::read_at_most(fd.get(), max_skill_file_bytes + 1, static_cast<std::size_t>(info->size));
    if (!bytes || bytes->size() > max_skill_file_bytes || !is_valid_utf8(*bytes))
        return std::unexpected(unreadable_skill_message);
    return std::move(*bytes);
}

// A path the dialog gave that names a place on this machine.
bool is_local(const fs::path& path)
{
    return path.is_absolute();
}

} // namespace

RecordJson to_json(const SkillSource& source)
{
    RecordJson out = RecordJson::object();
    out["id"] = source.id;
    out["label"] = source.label;
    out["count"] = source.count;
    return out;
}

RecordJson to_json(const ScannedSkill& scanned)
{
    RecordJson out = RecordJson::object();
    out["draft"] = db::to_json(scanned.draft);
    out["source"] = scanned.source;
    // Written as null rather than left out, so the key is present in each object.
    out["problem"] = scanned.problem ? RecordJson(*scanned.problem) : RecordJson(nullptr);
    return out;
}

AppResult<std::vector<db::Skill>> list_skills(AppState& state)
{
    auto db = TRY(lock_database(state));
    return db::load_skills(*db);
}

AppResult<db::Skill> save_skill(AppState& state, const db::SkillInput& skill)
{
    auto db = TRY(lock_database(state));
    return db::store_skill(*db, skill);
}

AppResult<void> delete_skill(AppState& state, std::string_view id)
{
    auto db = TRY(lock_database(state));
    return db::remove_skill(*db, id);
}

AppResult<void> set_skill_always_on(AppState& state, std::string_view id, bool always_on)
{
    auto db = TRY(lock_database(state));
    return db::store_skill_always_on(*db, id, always_on);
}

AppResult<std::size_t> import_skills(AppState& state, const std::vector<db::SkillInput>& skills)
{
    auto db = TRY(lock_database(state));
    return db::insert_imported_skills(*db, skills);
}

db::SkillInput parse_skill_text(std::string_view text)
{
    return draft_input(agent::tools::parse_skill_markdown(text, ""));
}

std::optional<fs::path> skill_source_folder(std::string_view source)
{
    for (const auto& known : known_sources) {
        if (known.id != source) continue;
        auto home = platform::home_folder();
        if (!home) return std::nullopt;
        return *home / known.folder;
    }
    return std::nullopt;
}

std::vector<fs::path> list_skill_files(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (is_candidate(folder / "SKILL.md")) files.push_back(folder / "SKILL.md");
    std::vector<fs::path> nested;
    std::error_code error;
    // With the error code forms a missing or unreadable folder doesn't throw: the loop doesn't
    // start, or stops at the failing entry and keeps what it found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // The entry need not be checked for being a folder; below a plain file this path doesn't
        // exist and is_candidate turns it down.
        fs::path candidate = it->path() / "SKILL.md";
        if (is_candidate(candidate)) nested.push_back(std::move(candidate));
    }
    // Every candidate is <folder>/<entry>/SKILL.md, so the entry names decide the order.
    std::sort(nested.begin(), nested.end(), [](const fs::path& a, const fs::path& b) {
        // Raw bytes are compared, so "B" comes before "a" and the order doesn't depend on the
        // locale.
        return a.parent_path().filename().native() < b.parent_path().filename().native();
    });
    files.insert(files.end(), nested.begin(), nested.end());
    // Cut after the sort, so the same files stay whatever order the directory listed them in.
    if (files.size() > max_skill_files) files.resize(max_skill_files);
    return files;
}

std::vector<ScannedSkill> scan_skill_files(
    const std::vector<fs::path>& candidates, const std::vector<db::Skill>& stored)
{
    // Starts with the stored names and grows by each valid draft. Of two new files that both give
    // the name "notes", the first passes and the second is marked as a duplicate.
    std::set<std::string> names;
    for (const auto& skill : stored)
        names.insert(skill.name);
    std::vector<ScannedSkill> scanned;
    for (const auto& candidate : candidates) {
        ScannedSkill entry;
        entry.source = path_text(candidate);
        std::string fallback = agent::tools::skill_name_from_path(candidate);
        if (auto text = read_skill_file(candidate)) {
            entry.draft = draft_input(agent::tools::parse_skill_markdown(*text, fallback));
            // A draft that fails here doesn't enter the set of names, so it can't make a later
            // valid file look like a duplicate.
            auto valid = db::validate_skill(entry.draft);
            if (!valid)
                entry.problem = valid.error().message();
            else if (!names.insert(valid->name).second)
                entry.problem = std::string(duplicate_skill_message);
        } else {
            // An unreadable file still gets a draft, made from empty text and the name taken from
            // its path.
            entry.draft = draft_input(agent::tools::parse_skill_markdown("", fallback));
            entry.problem = std::string(text.error());
        }
        scanned.push_back(std::move(entry));
    }
    return scanned;
}

std::vector<SkillSource> skill_sources()
{
    std::vector<SkillSource> sources;
    for (const auto& known : known_sources) {
        auto folder = skill_source_folder(known.id);
        if (!folder) continue;
        // Files are counted without being read, so the number includes those a scan would report
        // with a problem.
        std::size_t count = list_skill_files(*folder).size();
        if (count > 0) sources.push_back({ std::string(known.id), std::string(known.label), count });
    }
    return sources;
}

AppResult<std::optional<std::vector<ScannedSkill>>> scan_skills(
    AppState& state, host::AppHandle& app, std::string_view source, std::string_view window)
{
    std::vector<fs::path> candidates;
    if (source == "claude" || source == "codex") {
        auto folder = skill_source_folder(source);
        // The id is a known one here, so an empty result can only mean that there is no home
        // folder.
        if (!folder) return std::unexpected(AppError::state_unavailable());
        candidates = list_skill_files(*folder);
    } else if (source == "folder") {
        auto picked = app.pick_folder({ "Choose a folder of skills", std::string(window) });
        // Closing the dialog is a success without a list; an empty list means that no candidates
        // were found.
        if (!picked) return std::optional<std::vector<ScannedSkill>>();
        if (!is_local(*picked)) return std::unexpected(AppError::validation("Choose a local folder."));
        candidates = list_skill_files(*picked);
    } else if (source == "files") {
        auto picked = app.pick_files({ "Choose SKILL.md files", std::string(window), "Skill file", { "md" }, true });
        if (!picked) return std::optional<std::vector<ScannedSkill>>();
        for (const auto& path : *picked) {
            // A path that isn't local is skipped and doesn't count toward the limit, while the
            // single folder above is refused outright.
            if (!is_local(path)) continue;
            candidates.push_back(path);
            if (candidates.size() == max_skill_files) break;
        }
    } else {
        return std::unexpected(AppError::validation("Choose where to import skills from."));
    }

    // Filled in an inner block so that the lock ends before the files are read. A skill stored
    // after this load isn't seen by the duplicate check.
    std::vector<db::Skill> stored;
    {
        auto db = TRY(lock_database(state));
        stored = TRY(db::load_skills(*db));
    }
    return std::optional<std::vector<ScannedSkill>>(scan_skill_files(candidates, stored));
}

} // namespace lv::ipc
