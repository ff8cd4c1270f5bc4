/*
 * Wraps the SQLite C API so that each raw handle has one owner and result codes become bools or
 * error texts. A statement is prepared, bound, stepped and read, then reset before it is bound
 * again. A Transaction only points to its Connection, which must outlive it and must not be moved
 * meanwhile.
 */
#include "desktop/library/sqlite.h"

namespace desktop::sqlite {

std::expected<Connection, std::string> Connection::open(const std::string& path) {
  // SQLite takes a C string, so a path with a NUL inside would be cut there and name another file.
  if (path.find('\0') != std::string::npos) return std::unexpected("path contains a NUL byte");
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Owned before rc is checked, because a failed open usually still yields a handle that must be
  // closed and that carries the message. The handle is null only when SQLite could not allocate
  // it.
  Connection db(raw);
  if (raw == nullptr) return std::unexpected(std::string(sqlite3_errstr(rc)));
  if (rc != SQLITE_OK) return std::unexpected(db.message());
  sqlite3_extended_result_codes(raw, 1);
  return db;
}

std::string Connection::message() const { return sqlite3_errmsg(db_.get()); }

std::expected<void, std::string> Connection::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &error) == SQLITE_OK) return {};
  // The text is copied before SQLite's own buffer is freed; freeing a null pointer does nothing.
  std::string text = error != nullptr ? error : message();
  sqlite3_free(error);
  return std::unexpected(std::move(text));
}

std::expected<Statement, std::string> Statement::prepare(const Connection& db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement stmt(raw);
  if (rc != SQLITE_OK) return std::unexpected(db.message());
  // Blank or comment-only SQL compiles without error but yields no statement.
  if (raw == nullptr) return std::unexpected(std::string("empty statement"));
  return stmt;
}

bool Statement::bind(int index, std::int64_t value) {
  return sqlite3_bind_int64(stmt_.get(), index, value) == SQLITE_OK;
}

bool Statement::bind(int index, double value) { return sqlite3_bind_double(stmt_.get(), index, value) == SQLITE_OK; }

bool Statement::bind(int index, std::string_view value) {
  return sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
         SQLITE_OK;
}

int Statement::step() { return sqlite3_step(stmt_.get()); }

void Statement::reset() { sqlite3_reset(stmt_.get()); }

std::string Statement::message() const { return sqlite3_errmsg(sqlite3_db_handle(stmt_.get())); }

std::string_view Statement::column_text(int col) const {
  // The text is fetched before its size, since the fetch may convert the value and change its byte
  // count.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
  const int size = sqlite3_column_bytes(stmt_.get(), col);
  return bytes == nullptr ? std::string_view() : std::string_view(bytes, static_cast<std::size_t>(size));
}

std::expected<Transaction, std::string> Transaction::begin(Connection& db) {
  if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  return Transaction(&db);
}

std::expected<Transaction, std::string> Transaction::read(Connection& db) {
  if (auto begun = db.exec("BEGIN DEFERRED"); !begun) return std::unexpected(begun.error());
  return Transaction(&db);
}

Transaction::~Transaction() {
  // db_ is null after a move or a commit, so one transaction is not ended twice.
  if (db_ != nullptr) (void)db_->exec("ROLLBACK");
}

std::expected<void, std::string> Transaction::commit() {
  Connection* db = db_;
  // Cleared first so that the destructor leaves the transaction alone whatever COMMIT does. A
  // failed COMMIT, for instance on a busy file, can leave it open, hence the explicit ROLLBACK.
  // Call commit once at most: afterwards there is no connection to use.
  db_ = nullptr;
  if (auto done = db->exec("COMMIT"); !done) {
    (void)db->exec("ROLLBACK");
    return done;
  }
  return {};
}

}  // namespace desktop::sqlite
