// A small SQL layer over SQLite: a pool of connections, statements with
// positional parameters, row cursors and transactions.
//
// Locking: DB is thread-safe. It hands out at most `max_open` connections;
// a caller beyond that waits until one is returned. A connection is used by
// one thread at a time: a Rows or Tx keeps its connection until it is
// destroyed (or closed, committed or rolled back), so keep them short and never
// wait for another connection of the same DB while holding one. Rows and Tx
// objects are not thread-safe themselves.
//
// Writers of one process take turns in the order they came: Begin and Exec
// wait for the turn (in-process, without a time-out) before they take a
// connection, and hold it until the transaction ends or the statement has
// run; Query, QueryRow and BeginRead never wait for it. So a write waits its
// turn instead of losing SQLite's busy wait to later writers; only a writer
// of another process can still make it time out. A thread holding the turn
// (inside its own Tx) passes straight on.
//
// Connections are opened lazily: Open only checks the configuration, and the
// first statement (or Ping) makes the first connection. Prepared statements
// are cached per connection by their SQL text.
//
// Errors of SQLite carry its message text ("no such table: x", "database is
// locked", ...). Nothing here throws.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/errors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kavri::store {

// Bound parameters one statement may have on every connection: SQLite's own
// default, whatever the library was built with.
inline constexpr int kMaxBoundParameters = 32766;

// Every operation on a closed DB.
inline const support::Error kErrDatabaseClosed = support::New("sql: database is closed");
// QueryRow found no row.
inline const support::Error kErrNoRows = support::New("sql: no rows in result set");

// One bound parameter: NULL, an integer, a real, a text or a blob. Texts and
// blobs are views; the caller keeps them alive for the call.
class Arg {
 public:
  Arg(std::nullptr_t) {}
  Arg(bool v) : kind_(Kind::kInt), int_(v ? 1 : 0) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) Arg(T v) : kind_(Kind::kInt), int_(static_cast<int64_t>(v)) {}
  Arg(double v) : kind_(Kind::kReal), real_(v) {}
  Arg(std::string_view v) : kind_(Kind::kText), text_(v) {}
  Arg(const std::string& v) : kind_(Kind::kText), text_(v) {}
  Arg(const char* v) : kind_(Kind::kText), text_(v) {}
  // nullopt binds NULL.
  Arg(const std::optional<std::string>& v) {
    if (v) {
      kind_ = Kind::kText;
      text_ = *v;
    }
  }
  static Arg Blob(std::string_view bytes) {
    Arg a(bytes);
    a.kind_ = Kind::kBlob;
    return a;
  }

 private:
  friend struct ArgBinder;
  enum class Kind { kNull, kInt, kReal, kText, kBlob };
  Kind kind_ = Kind::kNull;
  int64_t int_ = 0;
  double real_ = 0;
  std::string_view text_;
};

// What an executed statement did.
struct ExecResult {
  int64_t last_insert_id = 0;  // of the connection, right after the statement
  int64_t rows_affected = 0;
};

struct Conn;
struct Pool;
struct Lease;

// A cursor over the rows of one query. Column accessors read the current row
// (after Next gave true); a NULL reads as 0 or the empty text.
class Rows {
 public:
  Rows(Rows&& other) noexcept;
  Rows& operator=(Rows&& other) noexcept;
  ~Rows();

  // Steps to the next row: true on a row, false at the end.
  support::Result<bool> Next();
  int ColumnCount() const;
  bool IsNull(int col) const;
  // Whether the value is stored as an integer (not as text, real, blob or NULL).
  bool IsInteger(int col) const;
  int64_t Int64(int col) const;
  double Double(int col) const;
  std::string Text(int col) const;
  // Valid until the next call of Next.
  std::string_view TextView(int col) const;
  std::optional<std::string> NullableText(int col) const;
  // Releases the statement (and the connection, outside a transaction).
  void Close();

 private:
  friend class Querier;
  friend class DB;
  friend class Tx;
  Rows(std::unique_ptr<Lease> owned, Conn* conn, sqlite3_stmt* stmt, bool cached);

  std::unique_ptr<Lease> owned_;  // set when the Rows owns its connection
  Conn* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool cached_ = false;
};

// What DB and Tx have in common: run statements.
class Querier {
 public:
  virtual ~Querier() = default;

  // Runs one statement to its end.
  support::Result<ExecResult> Exec(std::string_view sql, std::span<const Arg> args) {
    return DoExec(sql, args);
  }
  support::Result<ExecResult> Exec(std::string_view sql, std::initializer_list<Arg> args = {}) {
    return DoExec(sql, std::span<const Arg>(args.begin(), args.size()));
  }
  // Starts a query; the parameters are copied.
  support::Result<Rows> Query(std::string_view sql, std::span<const Arg> args) {
    return DoQuery(sql, args);
  }
  support::Result<Rows> Query(std::string_view sql, std::initializer_list<Arg> args = {}) {
    return DoQuery(sql, std::span<const Arg>(args.begin(), args.size()));
  }
  // A query positioned on its first row; kErrNoRows when there is none.
  support::Result<Rows> QueryRow(std::string_view sql, std::span<const Arg> args);
  support::Result<Rows> QueryRow(std::string_view sql, std::initializer_list<Arg> args = {}) {
    return QueryRow(sql, std::span<const Arg>(args.begin(), args.size()));
  }
  // The first column of the first row as an integer; kErrNoRows when none.
  support::Result<int64_t> QueryInt(std::string_view sql, std::initializer_list<Arg> args = {});

 protected:
  virtual support::Result<ExecResult> DoExec(std::string_view sql, std::span<const Arg> args) = 0;
  virtual support::Result<Rows> DoQuery(std::string_view sql, std::span<const Arg> args) = 0;
};

// A transaction on one connection of the pool. Destroying an open Tx rolls
// it back. Rows of a Tx must be closed before the Tx ends.
class Tx final : public Querier {
 public:
  Tx(Tx&& other) noexcept;
  Tx& operator=(Tx&& other) noexcept;
  ~Tx() override;

  support::Status Commit();
  support::Status Rollback();

 protected:
  support::Result<ExecResult> DoExec(std::string_view sql, std::span<const Arg> args) override;
  support::Result<Rows> DoQuery(std::string_view sql, std::span<const Arg> args) override;

 private:
  friend class DB;
  explicit Tx(std::unique_ptr<Lease> lease);
  support::Status End(std::string_view sql);

  std::unique_ptr<Lease> lease_;
};

struct DBConfig {
  std::string source;  // file name, or a "file:" URI when `uri` is set
  bool uri = false;
  bool read_only = false;
  int max_open = 4;             // connections open at most
  int max_idle = 2;             // returned connections kept open
  int busy_timeout_ms = 0;      // 0: none
  bool wal = false;             // PRAGMA journal_mode=WAL on every connection
  bool foreign_keys = false;    // PRAGMA foreign_keys=ON on every connection
  int64_t mmap_size = 0;        // PRAGMA mmap_size on every connection; 0: reads through the
                                // page cache only
  bool temp_in_memory = false;  // PRAGMA temp_store=MEMORY on every connection
  // False for a file somebody else made (an import source): its schema's
  // views and triggers may then call no function with side effects, and the
  // connection is defensive (no writes to the schema through pragmas).
  bool trusted_schema = true;
  // Run on every new connection before its first statement (SQL functions
  // of the caller's own); a result other than SQLITE_OK fails the connection.
  int (*on_connect)(sqlite3* db) = nullptr;
};

class DB final : public Querier {
 public:
  // Checks the configuration; connects nothing yet.
  static support::Result<std::unique_ptr<DB>> Open(DBConfig config);
  ~DB() override;

  // Makes (or reuses) one connection and returns it.
  support::Status Ping();
  // Closes idle connections now and busy ones when they come back; every later
  // call fails with kErrDatabaseClosed. A second Close is a no-op.
  support::Status Close();

  // A writing transaction (BEGIN IMMEDIATE: it takes the write lock at once,
  // waiting for the busy time-out, so it never fails half-way on a lock).
  support::Result<Tx> Begin();
  // A reading transaction (BEGIN): its statements see one snapshot.
  support::Result<Tx> BeginRead();
  // BeginRead's transaction when a connection is to be had without waiting
  // (an idle one, or room for another); nullopt when every one is in use.
  // For a helper of a caller that holds a connection already: waiting there
  // could wait for a connection held by somebody waiting for the caller.
  support::Result<std::optional<Tx>> TryBeginRead();
  // A writing transaction as Begin's whose commit does not wait for the
  // disk to have it (PRAGMA synchronous=NORMAL for it, set back after): with
  // the WAL journal a crash of the system may take it back, never leaving
  // the file damaged. For work that is done again when it is lost.
  support::Result<Tx> BeginUnsynced();

  // SQLite's data version of the database, read on a connection of the
  // pool's own that runs nothing else: it changes after every commit that
  // changes the database file, whoever made it (the pool's connections,
  // another DB on the same file, another process). Equal readings mean
  // nothing was committed in between. The connection is opened on the first
  // call and kept until Close; it does not count against max_open. In WAL
  // mode a reading while nothing was committed since the last one takes no
  // lock and makes no system call (it compares the wal-index header).
  support::Result<int64_t> DataVersion();

  // Connections open right now (idle and in use).
  int OpenConnections() const;
  // Callers waiting for a free connection right now.
  int Waiters() const;
  // Writers waiting for their turn right now.
  int WaitingWriters() const;

 protected:
  support::Result<ExecResult> DoExec(std::string_view sql, std::span<const Arg> args) override;
  support::Result<Rows> DoQuery(std::string_view sql, std::span<const Arg> args) override;

 private:
  explicit DB(std::shared_ptr<Pool> pool);
  support::Result<Tx> BeginWith(std::string_view sql, bool writer, bool synced = true);

  std::shared_ptr<Pool> pool_;
};

}  // namespace kavri::store
