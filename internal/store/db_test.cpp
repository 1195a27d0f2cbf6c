#include "internal/store/db.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "internal/store/testutil.h"

namespace kavri::store {
namespace {

using testing::TempDir;

std::unique_ptr<DB> FileDB(const TempDir& dir, int max_open = 4) {
  DBConfig c;
  c.source = dir.File("t.db");
  c.max_open = max_open;
  c.max_idle = 2;
  c.busy_timeout_ms = 5000;
  c.wal = true;
  auto db = DB::Open(c);
  EXPECT_TRUE(db.has_value());
  auto r = (*db)->Exec("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, v TEXT)");
  EXPECT_TRUE(r.has_value()) << r.error().Message();
  return std::move(*db);
}

// Polls a condition for at most five seconds.
template <class F>
bool WaitFor(F cond) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(DB, OpensLazilyAndAtMostMaxConnections) {
  TempDir dir;
  DBConfig c;
  c.source = dir.File("lazy.db");
  auto lazy = DB::Open(c);
  ASSERT_TRUE(lazy.has_value());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "lazy.db"));
  EXPECT_EQ((*lazy)->OpenConnections(), 0);
  ASSERT_TRUE((*lazy)->Ping().has_value());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "lazy.db"));

  auto db = FileDB(dir);
  ASSERT_TRUE(db->Exec("INSERT INTO t (v) VALUES ('a')").has_value());
  // Four open cursors hold the four connections.
  std::vector<Rows> held;
  for (int i = 0; i < 4; ++i) {
    auto rows = db->Query("SELECT v FROM t");
    ASSERT_TRUE(rows.has_value()) << rows.error().Message();
    ASSERT_TRUE(rows->Next().value_or(false));
    held.push_back(std::move(*rows));
  }
  EXPECT_EQ(db->OpenConnections(), 4);

  // A fifth caller waits until one comes back.
  std::atomic<bool> done{false};
  int64_t count = -1;
  std::thread t([&] {
    count = db->QueryInt("SELECT COUNT(*) FROM t").value_or(-2);
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return db->Waiters() == 1; }));
  EXPECT_FALSE(done.load());
  EXPECT_EQ(db->OpenConnections(), 4);
  held.pop_back();
  t.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(count, 1);
  held.clear();
  // Returned connections beyond the two idle ones are closed.
  EXPECT_EQ(db->OpenConnections(), 2);
}

// TryBeginRead takes an idle connection or opens one while there is room,
// and never waits: with every connection in use it gives none at once.
TEST(DB, TryBeginReadNeverWaits) {
  TempDir dir;
  auto db = FileDB(dir, /*max_open=*/2);
  ASSERT_TRUE(db->Exec("INSERT INTO t (v) VALUES ('a')").has_value());
  std::vector<Tx> held;
  for (int i = 0; i < 2; ++i) {
    auto tx = db->TryBeginRead();
    ASSERT_TRUE(tx.has_value()) << tx.error().Message();
    ASSERT_TRUE(tx->has_value());
    EXPECT_EQ((*tx)->QueryInt("SELECT COUNT(*) FROM t").value_or(-1), 1);
    held.push_back(std::move(**tx));
  }
  auto none = db->TryBeginRead();
  ASSERT_TRUE(none.has_value()) << none.error().Message();
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(db->Waiters(), 0);
  held.pop_back();
  auto again = db->TryBeginRead();
  ASSERT_TRUE(again.has_value() && again->has_value());
  again->reset();
  held.clear();
  ASSERT_TRUE(db->Close().has_value());
  auto closed = db->TryBeginRead();
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(support::Is(closed.error(), kErrDatabaseClosed));
}

TEST(DB, TransactionsCommitAndRollBack) {
  TempDir dir;
  auto db = FileDB(dir);
  {
    auto tx = db->Begin();
    ASSERT_TRUE(tx.has_value()) << tx.error().Message();
    ASSERT_TRUE(tx->Exec("INSERT INTO t (v) VALUES (?)", {"kept"}).has_value());
    ASSERT_TRUE(tx->Commit().has_value());
    EXPECT_FALSE(tx->Commit().has_value());
  }
  {
    auto tx = db->Begin();
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(tx->Exec("INSERT INTO t (v) VALUES (?)", {"dropped"}).has_value());
    // Destroyed without commit: rolled back.
  }
  {
    auto tx = db->Begin();
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(tx->Exec("INSERT INTO t (v) VALUES (?)", {"rolled back"}).has_value());
    ASSERT_TRUE(tx->Rollback().has_value());
  }
  EXPECT_EQ(db->QueryInt("SELECT COUNT(*) FROM t").value_or(-1), 1);
  auto row = db->QueryRow("SELECT v FROM t");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->Text(0), "kept");
}

// An unsynced transaction runs at synchronous=NORMAL on a WAL database and
// gives its connection back at the level it had, however it ends; without
// WAL (where NORMAL could leave a damaged file) nothing changes.
TEST(DB, UnsyncedTransactionsSetTheirConnectionBack) {
  TempDir dir;
  auto wal = FileDB(dir, /*max_open=*/1);  // one connection: each check sees it
  DBConfig c;
  c.source = dir.File("rollback-journal.db");
  c.max_open = 1;
  auto plain = DB::Open(c);
  ASSERT_TRUE(plain.has_value());
  struct Case {
    std::string name;
    DB* db;
    int64_t inside;
  };
  for (const Case& k : {Case{"wal", wal.get(), 1}, Case{"rollback journal", plain->get(), 2}}) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(k.db->QueryInt("PRAGMA synchronous").value_or(-1), 2);
    ASSERT_TRUE(k.db->Exec("PRAGMA foreign_keys = ON").has_value());
    ASSERT_TRUE(k.db->Exec("CREATE TABLE parent (id INTEGER PRIMARY KEY)").has_value());
    ASSERT_TRUE(k.db->Exec("CREATE TABLE child (parent REFERENCES parent (id) "
                           "DEFERRABLE INITIALLY DEFERRED)")
                    .has_value());
    for (const char* end : {"commit", "rollback", "destroyed", "failed commit"}) {
      SCOPED_TRACE(end);
      {
        auto tx = k.db->BeginUnsynced();
        ASSERT_TRUE(tx.has_value()) << tx.error().Message();
        EXPECT_EQ(tx->QueryInt("PRAGMA synchronous").value_or(-1), k.inside);
        const std::string_view e = end;
        if (e == "commit") {
          ASSERT_TRUE(tx->Exec("CREATE TABLE IF NOT EXISTS u (x)").has_value());
          ASSERT_TRUE(tx->Commit().has_value());
        } else if (e == "rollback") {
          ASSERT_TRUE(tx->Rollback().has_value());
        } else if (e == "failed commit") {
          // A deferred foreign key left broken fails the COMMIT and keeps
          // the transaction open, which the connection's return rolls back.
          ASSERT_TRUE(tx->Exec("INSERT INTO child (parent) VALUES (7)").has_value());
          EXPECT_FALSE(tx->Commit().has_value());
        }
      }
      EXPECT_EQ(k.db->QueryInt("PRAGMA synchronous").value_or(-1), 2);
    }
  }
}

TEST(DB, ExecResultAndErrors) {
  TempDir dir;
  auto db = FileDB(dir);
  auto r = db->Exec("INSERT INTO t (id, v) VALUES (?, ?)", {41, nullptr});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->last_insert_id, 41);
  EXPECT_EQ(r->rows_affected, 1);
  auto u = db->Exec("UPDATE t SET v = ? WHERE id > ?", {std::string_view("x"), 0});
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->rows_affected, 1);

  auto none = db->QueryRow("SELECT v FROM t WHERE id = ?", {1});
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(support::Is(none.error(), kErrNoRows));

  auto bad = db->Exec("SELECT * FROM missing");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "no such table: missing");

  auto args = db->Exec("INSERT INTO t (v) VALUES (?)", {1, 2});
  ASSERT_FALSE(args.has_value());
  EXPECT_EQ(args.error().Message(), "sql: expected 1 arguments, got 2");

  auto two = db->Exec("INSERT INTO t (v) VALUES ('a'); DROP TABLE t");
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(db->QueryInt("SELECT COUNT(*) FROM t").value_or(-1), 1);

  std::optional<std::string> absent;
  ASSERT_TRUE(db->Exec("INSERT INTO t (id, v) VALUES (50, ?)", {absent}).has_value());
  auto row = db->QueryRow("SELECT v FROM t WHERE id = 50");
  ASSERT_TRUE(row.has_value());
  EXPECT_TRUE(row->IsNull(0));
  EXPECT_EQ(row->NullableText(0), std::nullopt);
}

TEST(DB, SameStatementTwiceOnOneConnection) {
  TempDir dir;
  auto db = FileDB(dir);
  ASSERT_TRUE(db->Exec("INSERT INTO t (v) VALUES ('a'), ('b')").has_value());
  auto tx = db->BeginRead();
  ASSERT_TRUE(tx.has_value());
  // The second cursor of the same text cannot reuse the cached statement the
  // first one is still stepping.
  auto outer = tx->Query("SELECT v FROM t ORDER BY id");
  ASSERT_TRUE(outer.has_value());
  std::string seen;
  while (outer->Next().value_or(false)) {
    auto inner = tx->Query("SELECT v FROM t ORDER BY id");
    ASSERT_TRUE(inner.has_value());
    while (inner->Next().value_or(false)) seen += outer->Text(0) + inner->Text(0) + " ";
  }
  EXPECT_EQ(seen, "aa ab ba bb ");
  ASSERT_TRUE(tx->Commit().has_value());
}

// A connection that has run more texts than its cache holds (the schema's,
// run once when a store opens) still keeps the statements in use: each new
// text takes the place of the one left unused longest, while a statement a
// cursor still steps stays. Seen through SQLite's list of the connection's
// prepared statements (sqlite_stmt), whose `run` counts a statement's runs.
TEST(DB, StatementsInUseStayCachedPastTheCachesSize) {
  TempDir dir;
  auto db = FileDB(dir);
  ASSERT_TRUE(db->Exec("INSERT INTO t (v) VALUES ('a'), ('b')").has_value());
  auto tx = db->BeginRead();  // one connection for all that follows
  ASSERT_TRUE(tx.has_value());
  if (!tx->QueryRow("SELECT count(*) FROM sqlite_stmt").has_value()) {
    GTEST_SKIP() << "SQLite built without the sqlite_stmt table";
  }
  const std::string kHot = "SELECT v FROM t WHERE id = ?";
  const std::string kHeld = "SELECT v FROM t ORDER BY id";
  auto runs = [&](const std::string& sql) -> int64_t {
    auto r = tx->QueryRow("SELECT run FROM sqlite_stmt WHERE sql = ?", {sql});
    return r ? r->Int64(0) : 0;  // 0: not prepared on the connection
  };
  auto held = tx->Query(kHeld);  // a cursor left open across the texts below
  ASSERT_TRUE(held.has_value());
  ASSERT_TRUE(held->Next().value_or(false));
  // The first texts fill the cache; the hot one comes after them.
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(tx->QueryRow(fmt::format("SELECT {} + 0", i)).has_value());
    if (i >= 200 && i % 10 == 0) {
      ASSERT_TRUE(tx->QueryRow(kHot, {int64_t{1}}).has_value());
    }
  }
  EXPECT_EQ(runs(kHot), 20);
  EXPECT_EQ(runs(kHeld), 1);
  ASSERT_TRUE(held->Next().value_or(false));
  EXPECT_EQ(held->Text(0), "b");
  held->Close();
  ASSERT_TRUE(tx->Commit().has_value());
}

// The data version moves on every commit that changes the file, whoever made
// it: a statement or a transaction of the pool, a transaction held open
// across readings, another DB on the same file; reads, a rolled-back write
// and a DataVersion of its own move nothing. An in-memory database shared
// between connections works alike.
TEST(DB, DataVersionMovesOnEveryCommit) {
  TempDir dir;
  DBConfig memory;
  memory.source = "file:kavri-db-test-version?mode=memory&cache=shared";
  memory.uri = true;
  for (const bool file : {true, false}) {
    SCOPED_TRACE(file ? "file" : "memory");
    std::unique_ptr<DB> db;
    std::unique_ptr<DB> other;
    if (file) {
      db = FileDB(dir);
      other = FileDB(dir);
    } else {
      auto a = DB::Open(memory);
      auto b = DB::Open(memory);
      ASSERT_TRUE(a.has_value() && b.has_value());
      db = std::move(*a);
      other = std::move(*b);
      ASSERT_TRUE(db->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)").has_value());
    }
    auto last = db->DataVersion();
    ASSERT_TRUE(last.has_value()) << last.error().Message();
    const auto moved = [&](bool want, std::string_view what) {
      auto now = db->DataVersion();
      ASSERT_TRUE(now.has_value()) << now.error().Message();
      EXPECT_EQ(*now != *last, want) << what;
      last = now;
    };
    moved(false, "nothing");
    ASSERT_TRUE(db->QueryInt("SELECT COUNT(*) FROM t").has_value());
    moved(false, "a read");
    ASSERT_TRUE(db->Exec("INSERT INTO t (v) VALUES ('a')").has_value());
    moved(true, "a statement of the pool");
    {
      auto tx = db->Begin();
      ASSERT_TRUE(tx.has_value());
      ASSERT_TRUE(tx->Exec("INSERT INTO t (v) VALUES ('b')").has_value());
      moved(false, "a transaction still open");
      ASSERT_TRUE(tx->Commit().has_value());
    }
    moved(true, "its commit");
    {
      auto tx = db->Begin();
      ASSERT_TRUE(tx.has_value());
      ASSERT_TRUE(tx->Exec("INSERT INTO t (v) VALUES ('c')").has_value());
      ASSERT_TRUE(tx->Rollback().has_value());
    }
    moved(false, "a rollback");
    ASSERT_TRUE(other->Exec("UPDATE t SET v = 'd' WHERE v = 'a'").has_value());
    moved(true, "another DB's write");
    ASSERT_TRUE(other->Close().has_value());
    ASSERT_TRUE(db->Close().has_value());
    auto closed = db->DataVersion();
    ASSERT_FALSE(closed.has_value());
    EXPECT_TRUE(support::Is(closed.error(), kErrDatabaseClosed));
  }
}

#ifdef __linux__
// A commit of another process moves the data version too: readings after
// the first ones compare the wal-index header in the file's shared memory
// without a lock, which the other process's mapping writes. The writer is
// this binary run again on DB.WriterOfAnotherProcess alone.
TEST(DB, DataVersionMovesOnAnotherProcesssCommit) {
  TempDir dir;
  auto db = FileDB(dir);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(db->DataVersion().has_value());
  auto before = db->DataVersion();
  ASSERT_TRUE(before.has_value());
  std::string filter = "--gtest_filter=DB.WriterOfAnotherProcess";
  std::string exe = "/proc/self/exe";
  std::vector<char*> argv = {exe.data(), filter.data(), nullptr};
  // The writer's environment without googletest's own settings (an output
  // file, shards), with the path of the file.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).starts_with("GTEST_")) continue;
    env.emplace_back(*e);
  }
  env.push_back("KAVRI_DB_TEST_WRITE=" + dir.File("t.db"));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe.c_str(), &quiet, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(rc, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto written = db->QueryInt("SELECT COUNT(*) FROM t WHERE v = 'another process'");
  ASSERT_TRUE(written.has_value());
  ASSERT_EQ(*written, 1);
  auto after = db->DataVersion();
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(*after, *before);
  auto again = db->DataVersion();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *after);
}

// The writer of the test above, in a process of its own; skipped elsewhere.
TEST(DB, WriterOfAnotherProcess) {
  const char* path = std::getenv("KAVRI_DB_TEST_WRITE");
  if (path == nullptr) GTEST_SKIP() << "run by DataVersionMovesOnAnotherProcesssCommit";
  DBConfig c;
  c.source = path;
  c.busy_timeout_ms = 5000;
  c.wal = true;
  auto db = DB::Open(c);
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE((*db)->Exec("INSERT INTO t (v) VALUES ('another process')").has_value());
  ASSERT_TRUE((*db)->Close().has_value());
}
#endif

TEST(DB, ClosedDatabase) {
  TempDir dir;
  auto db = FileDB(dir);
  ASSERT_TRUE(db->Close().has_value());
  ASSERT_TRUE(db->Close().has_value());
  EXPECT_EQ(db->OpenConnections(), 0);
  auto r = db->Exec("SELECT 1");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), kErrDatabaseClosed));
  auto tx = db->Begin();
  ASSERT_FALSE(tx.has_value());
  EXPECT_TRUE(support::Is(tx.error(), kErrDatabaseClosed));
}

}  // namespace
}  // namespace kavri::store

namespace kavri::store {
namespace {

// A file somebody else made is opened with its schema untrusted: its views and
// triggers may call no function with side effects. Our own database keeps
// SQLite's default.
// Writers of the process are served in the order they came, each waiting its
// turn without a time-out while one holds the write lock; readers never wait.
TEST(DB, WritersTakeTheirTurnInOrder) {
  TempDir dir;
  auto db = FileDB(dir);
  auto held = db->Begin();
  ASSERT_TRUE(held.has_value()) << held.error().Message();
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::string> errors;
  std::vector<std::thread> writers;
  for (int k = 0; k < 3; ++k) {
    writers.emplace_back([&, k] {
      // One transaction, one statement of its own, one more transaction.
      auto write = [&]() -> support::Status {
        if (k == 1) {
          RETURN_IF_ERROR(db->Exec("INSERT INTO t (v) VALUES ('1')"));
        } else {
          ASSIGN_OR_RETURN(Tx tx, db->Begin());
          RETURN_IF_ERROR(tx.Exec("INSERT INTO t (v) VALUES (?)", {std::to_string(k)}));
          RETURN_IF_ERROR(tx.Commit());
        }
        return support::Ok();
      };
      auto s = write();
      std::scoped_lock lock(mu);
      if (!s) errors.push_back(s.error().Message());
    });
    ASSERT_TRUE(WaitFor([&] { return db->WaitingWriters() == k + 1; }));
  }
  auto read = db->QueryInt("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(read.has_value()) << read.error().Message();
  EXPECT_EQ(*read, 0);
  ASSERT_TRUE(held->Commit().has_value());
  for (auto& w : writers) w.join();
  EXPECT_EQ(errors, std::vector<std::string>{});
  auto rows = db->Query("SELECT v FROM t ORDER BY id");
  ASSERT_TRUE(rows.has_value());
  std::vector<std::string> got;
  while (rows->Next().value_or(false)) got.push_back(rows->Text(0));
  EXPECT_EQ(got, (std::vector<std::string>{"0", "1", "2"}));
}

// A write through the pool from inside the thread's own transaction does not
// wait for its own turn: it meets SQLite's lock as it always did.
TEST(DB, WriteInsideOwnTransactionDoesNotWaitForItself) {
  TempDir dir;
  DBConfig c;
  c.source = dir.File("t.db");
  c.wal = true;
  auto db = DB::Open(c);
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE((*db)->Exec("CREATE TABLE t (v)").has_value());
  auto tx = (*db)->Begin();
  ASSERT_TRUE(tx.has_value());
  auto inner = (*db)->Exec("INSERT INTO t (v) VALUES (1)");
  ASSERT_FALSE(inner.has_value());
  EXPECT_EQ(inner.error().Message(), "database is locked");
  ASSERT_TRUE(tx->Commit().has_value());
  EXPECT_TRUE((*db)->Exec("INSERT INTO t (v) VALUES (1)").has_value());
}

// Every connection allows SQLite's default number of bound parameters, not
// the raised limit the library may have been built with.
TEST(DB, BoundParametersUpToSQLitesDefault) {
  TempDir dir;
  auto db = FileDB(dir);
  struct Case {
    int parameters;
    bool ok;
  };
  for (const Case& c : {Case{kMaxBoundParameters, true}, Case{kMaxBoundParameters + 1, false}}) {
    SCOPED_TRACE(c.parameters);
    const std::vector<Arg> args(static_cast<size_t>(c.parameters), Arg(int64_t{7}));
    auto rows = db->QueryRow(fmt::format("SELECT ?{}", c.parameters), args);
    EXPECT_EQ(rows.has_value(), c.ok);
    if (rows) {
      EXPECT_EQ(rows->Int64(0), 7);
    }
  }
}

TEST(DB, UntrustedSchemaOnEveryConnection) {
  TempDir dir;
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted);
    DBConfig c;
    c.source = dir.File("t.db");
    c.trusted_schema = trusted;
    c.max_open = 2;
    auto db = DB::Open(c);
    ASSERT_TRUE(db.has_value());
    // Two connections at once: each is set up the same way.
    auto tx = (*db)->BeginRead();
    ASSERT_TRUE(tx.has_value());
    auto in_tx = tx->QueryInt("PRAGMA trusted_schema");
    auto outside = (*db)->QueryInt("PRAGMA trusted_schema");
    ASSERT_TRUE(in_tx.has_value() && outside.has_value());
    EXPECT_EQ(*in_tx, trusted ? 1 : 0);
    EXPECT_EQ(*outside, trusted ? 1 : 0);
  }
}

}  // namespace
}  // namespace kavri::store
