// Owning handles for SQLite connections and prepared statements, so every
// path out of a library operation closes what it opened.  Failures come back
// as the engine's own message text; callers put their prefix in front.
//
// Thread rules: a Connection and its Statements belong to the thread that
// opened them (connections are opened without SQLite's per-connection mutex).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace desktop::sqlite {

class Connection {
 public:
  // Opens path read-write, creating it when missing, URI file names allowed,
  // no per-connection mutex, extended result codes on.  Error: the engine's
  // message (or "path contains a NUL byte").
  static std::expected<Connection, std::string> open(const std::string& path);

  sqlite3* get() const { return db_.get(); }
  // The engine's message for the connection's last failure.
  std::string message() const;
  // Runs one or more statements that return no rows.  Error: the message.
  std::expected<void, std::string> exec(const char* sql);
  // Whether a transaction is open: false again once the engine has rolled
  // one back by itself after a failed statement.
  bool in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Connection(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

class Statement {
 public:
  // Compiles the first statement of sql.  Error: the engine's message.
  static std::expected<Statement, std::string> prepare(const Connection& db, std::string_view sql);

  // Each bind returns false on failure; message() then tells why.  Texts are
  // copied by the engine.  Parameter indexes start at 1.
  bool bind(int index, std::int64_t value);
  bool bind(int index, double value);
  bool bind(int index, std::string_view value);

  // One step: SQLITE_ROW, SQLITE_DONE, or an (extended) error code.
  int step();
  // Steps through every row of the statement, calling on_row(*this) for
  // each while its columns are valid.  A step that fails midway fails the
  // whole run with the engine's message, so a short run never passes for a
  // complete one.
  template <class OnRow>
  std::expected<void, std::string> each_row(OnRow&& on_row) {
    int rc;
    while ((rc = step()) == SQLITE_ROW) on_row(static_cast<const Statement&>(*this));
    if (rc != SQLITE_DONE) return std::unexpected(message());
    return {};
  }
  // Resets the statement for another run with new bindings (bindings stay).
  void reset();
  // The engine's message for the last failure on this statement's connection.
  std::string message() const;

  int column_type(int col) const { return sqlite3_column_type(stmt_.get(), col); }
  std::int64_t column_int64(int col) const { return sqlite3_column_int64(stmt_.get(), col); }
  double column_double(int col) const { return sqlite3_column_double(stmt_.get(), col); }
  // The column's bytes as text; valid until the next step, reset or column call.
  std::string_view column_text(int col) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
  };
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  // An immediate write transaction: takes the write lock at once (waiting
  // for the busy timeout).  Error: the engine's message.
  static std::expected<Transaction, std::string> begin(Connection& db);
  // A read transaction: every statement inside it sees the file as it was
  // at the first read, as a single statement would; under WAL it holds up
  // no writer.  Ending it without commit() is normal.  Error: the engine's
  // message.
  static std::expected<Transaction, std::string> read(Connection& db);
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  // Error: the engine's message; the transaction is then rolled back.
  std::expected<void, std::string> commit();

 private:
  explicit Transaction(Connection* db) : db_(db) {}
  Connection* db_;
};

}  // namespace desktop::sqlite
