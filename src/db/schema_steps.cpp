/*
 * Holds the database schema as six SQL scripts, handed out as one array in the order they must
 * run. Later scripts build on earlier ones: step 3 alters the conversations of step 1, and step 5
 * refers to the projects of step 3. Steps 1 to 5 create tables or add columns without testing
 * whether they exist, so a second run fails and the caller has to know which steps are done.
 * Constraints and triggers in the scripts back up the checks made in the C++ code.
 */
#include "db/database.hpp"

namespace lv::db {

namespace {

// A parent must lie in the same conversation, and UNIQUE (conversation_id, id) is there because
// that foreign key needs a unique target; a NULL parent passes, for the first message.
// messages_fts keeps no copy of the text, so the triggers have to mirror every change. Its
// 'delete' rows must carry the old content exactly, or stale words stay in the index; an update is
// therefore a delete and an insert. The audit triggers abort updates and deletes, so the log can
// only grow. The timestamps are UTC text of fixed width and sort by time.
constexpr std::string_view step1 = R"sql(
CREATE TABLE conversations (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT NOT NULL CHECK (length(trim(title)) BETWEEN 1 AND 120),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE TABLE messages (
  id TEXT PRIMARY KEY NOT NULL,
  conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  parent_id TEXT,
  role TEXT NOT NULL CHECK (role IN ('system', 'user', 'assistant', 'tool')),
  content TEXT NOT NULL,
  provider TEXT,
  model TEXT,
  status TEXT NOT NULL DEFAULT 'complete' CHECK (status IN ('pending', 'streaming', 'complete', 'failed', 'cancelled')),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  UNIQUE (conversation_id, id),
  FOREIGN KEY (conversation_id, parent_id) REFERENCES messages(conversation_id, id)
);
CREATE INDEX messages_by_conversation ON messages(conversation_id, created_at);
CREATE INDEX messages_by_parent ON messages(parent_id);
CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
INSERT INTO settings(key, value) VALUES ('theme', 'rose-pine');
CREATE TABLE usage_logs (
  id TEXT PRIMARY KEY NOT NULL,
  message_id TEXT REFERENCES messages(id) ON DELETE SET NULL,
  provider TEXT NOT NULL,
  model TEXT NOT NULL,
  input_tokens INTEGER NOT NULL CHECK (input_tokens >= 0),
  output_tokens INTEGER NOT NULL CHECK (output_tokens >= 0),
  cost_microusd INTEGER NOT NULL CHECK (cost_microusd >= 0),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE TABLE audit_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  actor TEXT NOT NULL,
  action TEXT NOT NULL,
  target TEXT NOT NULL,
  result TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE TRIGGER audit_log_no_update BEFORE UPDATE ON audit_log
BEGIN SELECT RAISE(ABORT, 'Audit entries are append-only'); END;
CREATE TRIGGER audit_log_no_delete BEFORE DELETE ON audit_log
BEGIN SELECT RAISE(ABORT, 'Audit entries are append-only'); END;
CREATE VIRTUAL TABLE messages_fts USING fts5(content, content='messages', content_rowid='rowid');
CREATE TRIGGER messages_fts_insert AFTER INSERT ON messages BEGIN
  INSERT INTO messages_fts(rowid, content) VALUES (new.rowid, new.content);
END;
CREATE TRIGGER messages_fts_delete AFTER DELETE ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, content) VALUES ('delete', old.rowid, old.content);
END;
CREATE TRIGGER messages_fts_update AFTER UPDATE ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, content) VALUES ('delete', old.rowid, old.content);
  INSERT INTO messages_fts(rowid, content) VALUES (new.rowid, new.content);
END;
)sql";

// The columns may be NULL, so rows stored earlier stay valid. The CHECKs let NULL through because
// a comparison with NULL is not false.
constexpr std::string_view step2 = R"sql(
ALTER TABLE messages ADD COLUMN error_message TEXT;
ALTER TABLE messages ADD COLUMN input_tokens INTEGER CHECK (input_tokens >= 0);
ALTER TABLE messages ADD COLUMN output_tokens INTEGER CHECK (output_tokens >= 0);
)sql";

// db_add_project relies on UNIQUE path for its ON CONFLICT clause. Existing conversations get a
// NULL project_id, meaning no project. This reference has no ON DELETE action, so enforced foreign
// keys refuse to delete a project that still has conversations.
constexpr std::string_view step3 = R"sql(
CREATE TABLE projects (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, path TEXT NOT NULL UNIQUE);
ALTER TABLE conversations ADD COLUMN project_id TEXT REFERENCES projects(id);
CREATE INDEX conversations_by_project ON conversations(project_id, updated_at);
)sql";

// pinned needs its default because existing rows must satisfy NOT NULL. The GLOB matches a name
// holding any character outside a-z, 0-9 and '-', and NOT turns that into a refusal:
// 'small-changes' passes, 'Small changes' fails. The starter skills leave always_on at 0, so they
// begin switched off.
constexpr std::string_view step4 = R"sql(
ALTER TABLE conversations ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0 CHECK (pinned IN (0, 1));
CREATE TABLE skills (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL UNIQUE CHECK (length(name) BETWEEN 1 AND 64 AND name NOT GLOB '*[^a-z0-9-]*'),
  description TEXT NOT NULL CHECK (length(description) <= 300),
  instructions TEXT NOT NULL CHECK (length(trim(instructions)) BETWEEN 1 AND 20000),
  always_on INTEGER NOT NULL DEFAULT 0 CHECK (always_on IN (0, 1)),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
INSERT INTO skills(id, name, description, instructions) VALUES
 ('starter-verify', 'verify', 'Check the real result before saying something works.',
  'Before you say a change is done, check it against the real result. Run the tests or the code you changed, read the actual output, and say what you ran. If you could not verify something, say so plainly instead of implying it works.'),
 ('starter-small-changes', 'small-changes', 'Change only what the request needs.',
  'Change only what the request needs. Match the style of the surrounding code. Do not refactor unrelated code or add features nobody asked for. If a simpler approach exists, say so before building the larger one.'),
 ('starter-plain-english', 'plain-english', 'Short, clear answers without jargon.',
  'Answer in plain English. Use short sentences. Define a technical term the first time you use it. Lead with the answer, then the detail.');
)sql";

// The three-column key allows a rule once per project, and the rules go when their project is
// deleted. A tool other than 'edit' or 'command' fails the insert.
constexpr std::string_view step5 = R"sql(
ALTER TABLE messages ADD COLUMN blocks TEXT CHECK (blocks IS NULL OR json_valid(blocks));
CREATE TABLE permission_rules (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  tool TEXT NOT NULL CHECK (tool IN ('edit', 'command')),
  pattern TEXT NOT NULL CHECK (length(pattern) <= 16384),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  PRIMARY KEY (project_id, tool, pattern)
);
)sql";

// Rewrites extended-length Windows paths into their ordinary form; other paths stay as they are.
constexpr std::string_view step6 = R"sql(
UPDATE projects SET path = '\\' || substr(path, 9) WHERE substr(path, 1, 8) = '\\?\UNC\';
UPDATE projects SET path = substr(path, 5) WHERE substr(path, 1, 4) = '\\?\' AND substr(path, 6, 1) = ':';
)sql";

} // namespace

const std::array<std::string_view, 6>& schema_steps()
{
    // Static, so the returned reference stays valid. Step 6 follows the rules of
    // strip_extended_length_prefix, so older rows match the paths db_add_project looks up. substr
    // counts from 1: the UNC prefix has 8 characters, so the rest starts at 9.
    static constexpr std::array<std::string_view, 6> steps { step1, step2, step3, step4, step5, step6 };
    return steps;
}

} // namespace lv::db
