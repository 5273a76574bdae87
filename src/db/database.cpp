#include "db/database.hpp"

#include "util/try.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace lv::db {

namespace {

constexpr std::string_view newer_schema_message
    = "This workspace was created by a newer app. Update Lumavell to open it.";

// mkdir -p, with every folder it creates private to the user.
std::error_code create_private_folders(const std::filesystem::path& folder)
{
    // A bare file name has an empty parent: nothing to create.
    if (folder.empty()) return {};
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return {};
    // The root is its own parent, which ends the recursion.
    if (auto parent = folder.parent_path(); parent != folder) {
        if (auto failed = create_private_folders(parent)) return failed;
    }
    // EEXIST is let through because another process may have made the folder in the meantime; the
    // check below then tells a folder from some other file of that name.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return { errno, std::generic_category() };
    if (!std::filesystem::is_directory(folder, error)) return std::make_error_code(std::errc::not_a_directory);
    return {};
}

// Creates the file with mode 0600 so SQLite's -wal and -shm files take the same mode.
std::error_code create_private_file(const std::filesystem::path& path)
{
    // Without O_EXCL an existing file is simply opened, and its mode stays as it was.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno == ELOOP ? std::error_code {} : std::error_code(errno, std::generic_category());
    ::close(fd);
    return {};
}

OpenFailure failure(const AppError& error)
{
    return OpenFailure { error.message(), error };
}

AppResult<void> upgrade(Connection& connection)
{
    std::int64_t version = 0;
    {
        auto statement = TRY(connection.prepare("PRAGMA user_version"));
        if (TRY(statement.step())) version = TRY(statement.integer(0));
    }
    if (version > current_schema_version)
        return std::unexpected(AppError::validation(std::string(newer_schema_message)));
    const auto& steps = schema_steps();
    // Step n sits at index n - 1. A store at version 4 runs steps[4] and steps[5] and ends at 6; a
    // new file reports 0 and runs all six.
    for (std::int64_t step = version + 1; step <= current_schema_version; ++step) {
        TRY_VOID(connection.execute(steps[static_cast<std::size_t>(step - 1)]));
        // The pragma takes no parameter; the value is our own constant.
        TRY_VOID(connection.execute("PRAGMA user_version = " + std::to_string(step)));
    }
    return {};
}

} // namespace

std::expected<Connection, OpenFailure> open_database(const std::filesystem::path& path)
{
    if (auto error = create_private_folders(path.parent_path()))
        return std::unexpected(OpenFailure { error.message(), AppError::file_system(error) });
    if (auto error = create_private_file(path))
        return std::unexpected(OpenFailure { error.message(), AppError::file_system(error) });

    auto opened = Connection::open(path);
    if (!opened) return std::unexpected(OpenFailure { opened.error(), AppError::database(opened.error()) });
    Connection connection = std::move(*opened);
    connection.set_busy_timeout(5000);

    if (auto result = connection.execute("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;"); !result)
        return std::unexpected(failure(result.error()));
    // Takes the write lock before the version is read, so of two processes starting together the
    // second waits and then sees the version the first one committed.
    if (auto result = connection.execute("BEGIN IMMEDIATE"); !result) return std::unexpected(failure(result.error()));
    if (auto result = upgrade(connection); !result) {
        (void)connection.execute("ROLLBACK");
        return std::unexpected(failure(result.error()));
    }
    if (auto result = connection.execute("COMMIT"); !result) {
        // A failed COMMIT may leave the transaction open or already rolled back; ROLLBACK is an
        // error in the second case.
        if (connection.in_transaction()) (void)connection.execute("ROLLBACK");
        return std::unexpected(failure(result.error()));
    }
    return connection;
}

AppResult<void> recover_interrupted_replies(Connection& connection)
{
    auto transaction = TRY(connection.begin());
    // Must run before the update, which erases the statuses this SELECT looks for. Two streaming
    // rows and one pending give three audit rows, then three failed messages.
    auto audit = TRY(connection.prepare("INSERT INTO audit_log(actor, action, target, result) SELECT 'system', "
                                        "'chat.recover', id, 'interrupted' FROM messages WHERE status IN "
                                        "('streaming', 'pending')"));
    TRY_VOID(audit.run());
    auto update = TRY(connection.prepare(
        "UPDATE messages SET status = 'failed', error_message = 'The app closed before this response finished. You "
        "can send a follow-up to continue.' WHERE status IN ('streaming', 'pending')"));
    TRY_VOID(update.run());
    return transaction.commit();
}

} // namespace lv::db
