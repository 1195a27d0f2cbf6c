#include "internal/store/db.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kavri::store {

using support::Err;
using support::Error;
using support::Result;
using support::Status;

namespace {

// Statements kept prepared per connection. A new text past this takes the
// place of the one left unused longest.
constexpr size_t kMaxCachedStatements = 96;

Error SqliteError(sqlite3* db, int rc) {
  if (db != nullptr) {
    const char* msg = sqlite3_errmsg(db);
    if (msg != nullptr && *msg != '\0' && sqlite3_errcode(db) == rc) return support::New(msg);
  }
  return support::New(sqlite3_errstr(rc));
}

bool IsBlank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != ';') {
      return false;
    }
  }
  return true;
}

// The wal-index header: the first 48 bytes of the -shm file's first
// region, which SQLite keeps twice (the copy at offset 48 after it). Every
// commit in WAL mode writes it with a counter of its own that moves each
// time (and a restart of the log writes new salts), so two equal readings
// mean no commit came between them. A writer writes the second copy, then
// the first; SQLite's readers read the first, then the second, and take the
// header only when both agree.
constexpr size_t kWalHeaderSize = 48;
constexpr int kWalIndexRegion = 32768;  // SQLite's region size of the wal-index
using walIndexHeader = std::array<unsigned char, kWalHeaderSize>;

// Reads both copies of the header as SQLite's readers do; whether they
// agreed and the header is initialised (its isInit byte, offset 12).
bool readWalHeader(const volatile unsigned char* mapped, walIndexHeader& out) {
  walIndexHeader second;
  for (size_t i = 0; i < kWalHeaderSize; ++i) out[i] = mapped[i];
  std::atomic_thread_fence(std::memory_order_seq_cst);
  for (size_t i = 0; i < kWalHeaderSize; ++i) second[i] = mapped[kWalHeaderSize + i];
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return out == second && out[12] != 0;
}

// The mapping of the wal-index of a connection in WAL mode that has read
// the database (SQLite maps it then); null otherwise. Asked of the VFS with
// no growth, so a connection in another mode never gets a -shm file here.
const volatile unsigned char* mapWalHeader(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr) != SQLITE_OK) {
    return nullptr;
  }
  bool wal = false;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    wal = mode != nullptr && std::string_view(mode) == "wal";
  }
  sqlite3_finalize(stmt);
  if (!wal) return nullptr;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
      file->pMethods->xShmMap == nullptr) {
    return nullptr;
  }
  void volatile* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, kWalIndexRegion, 0, &region) != SQLITE_OK) return nullptr;
  return static_cast<const volatile unsigned char*>(region);
}

}  // namespace

// Bind parameters to a statement. With `copy` SQLite takes its own copy of
// texts and blobs (queries step after the caller's arguments are gone).
struct ArgBinder {
  static int Bind(sqlite3_stmt* stmt, std::span<const Arg> args, bool copy) {
    const int want = sqlite3_bind_parameter_count(stmt);
    if (want != static_cast<int>(args.size())) return SQLITE_RANGE;
    auto dtor = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
    for (size_t i = 0; i < args.size(); ++i) {
      const Arg& a = args[i];
      const int idx = static_cast<int>(i) + 1;
      int rc = SQLITE_OK;
      switch (a.kind_) {
        case Arg::Kind::kNull:
          rc = sqlite3_bind_null(stmt, idx);
          break;
        case Arg::Kind::kInt:
          rc = sqlite3_bind_int64(stmt, idx, a.int_);
          break;
        case Arg::Kind::kReal:
          rc = sqlite3_bind_double(stmt, idx, a.real_);
          break;
        case Arg::Kind::kText:
          rc = sqlite3_bind_text64(stmt, idx, a.text_.data(), a.text_.size(), dtor, SQLITE_UTF8);
          break;
        case Arg::Kind::kBlob:
          rc = sqlite3_bind_blob64(stmt, idx, a.text_.data(), a.text_.size(), dtor);
          break;
      }
      if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
  }
};

// One open SQLite connection with its statement cache.
struct Conn {
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;
    uint64_t used = 0;  // Conn::uses when it was last taken
  };

  sqlite3* db = nullptr;
  std::unordered_map<std::string, Cached> cache;
  uint64_t uses = 0;  // statements taken from the cache or prepared for it

  ~Conn() {
    for (auto& [sql, c] : cache) sqlite3_finalize(c.stmt);
    cache.clear();
    if (db != nullptr) sqlite3_close_v2(db);
  }

  // A statement for the text, reset and unbound; `cached` tells Release what
  // to do with it.
  Result<sqlite3_stmt*> Acquire(std::string_view sql, bool& cached) {
    std::string key(sql);
    auto it = cache.find(key);
    if (it != cache.end() && !it->second.busy) {
      it->second.busy = true;
      it->second.used = ++uses;
      cached = true;
      return it->second.stmt;
    }
    // A full cache gives up its statement left unused longest: one-off texts
    // (the schema's, run once at open) would else hold the places for good,
    // and every text that came after them was prepared again at each use.
    const bool keep = it == cache.end() && (cache.size() < kMaxCachedStatements || EvictOldest());
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                      keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail);
    if (rc != SQLITE_OK) return Err(SqliteError(db, rc));
    if (stmt == nullptr) return Err("sql: empty statement");
    if (tail != nullptr && !IsBlank(std::string_view(tail, sql.data() + sql.size() - tail))) {
      sqlite3_finalize(stmt);
      return Err("sql: more than one statement in one call");
    }
    if (keep) cache.emplace(std::move(key), Cached{stmt, true, ++uses});
    cached = keep;
    return stmt;
  }

  // Finalises and drops the cached statement taken longest ago that is not
  // in use; false when every one is.
  bool EvictOldest() {
    auto oldest = cache.end();
    for (auto it = cache.begin(); it != cache.end(); ++it) {
      if (!it->second.busy && (oldest == cache.end() || it->second.used < oldest->second.used)) {
        oldest = it;
      }
    }
    if (oldest == cache.end()) return false;
    sqlite3_finalize(oldest->second.stmt);
    cache.erase(oldest);
    return true;
  }

  void Release(sqlite3_stmt* stmt, bool cached) {
    if (!cached) {
      sqlite3_finalize(stmt);
      return;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (auto& [sql, c] : cache) {
      if (c.stmt == stmt) {
        c.busy = false;
        return;
      }
    }
  }

  Error BindError(sqlite3_stmt* stmt, std::span<const Arg> args, int rc) {
    const int want = sqlite3_bind_parameter_count(stmt);
    if (want != static_cast<int>(args.size())) {
      return support::Errorf("sql: expected {} arguments, got {}", want, args.size());
    }
    return SqliteError(db, rc);
  }

  Result<ExecResult> Exec(std::string_view sql, std::span<const Arg> args) {
    bool cached = false;
    auto stmt = Acquire(sql, cached);
    if (!stmt) return Err(stmt.error());
    int rc = ArgBinder::Bind(*stmt, args, /*copy=*/false);
    if (rc != SQLITE_OK) {
      Error e = BindError(*stmt, args, rc);
      Release(*stmt, cached);
      return Err(std::move(e));
    }
    {
      do {
        rc = sqlite3_step(*stmt);
      } while (rc == SQLITE_ROW);
    }
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
      Error e = SqliteError(db, rc);
      Release(*stmt, cached);
      return Err(std::move(e));
    }
    ExecResult r{sqlite3_last_insert_rowid(db), sqlite3_changes64(db)};
    Release(*stmt, cached);
    return r;
  }

  // Prepares and binds a query; stepping is left to Rows.
  Result<sqlite3_stmt*> Prepare(std::string_view sql, std::span<const Arg> args, bool& cached) {
    auto stmt = Acquire(sql, cached);
    if (!stmt) return Err(stmt.error());
    const int rc = ArgBinder::Bind(*stmt, args, /*copy=*/true);
    if (rc != SQLITE_OK) {
      Error e = BindError(*stmt, args, rc);
      Release(*stmt, cached);
      return Err(std::move(e));
    }
    return *stmt;
  }
};

// The writers of this process in the order they came: a ticket each, served
// one after the other. SQLite's busy handler sleeps and polls, so between
// connections of one process a writer that keeps losing the poll can wait out
// the whole busy time-out while later writers go first; in front of it, each
// waits its turn here and then finds SQLite's write lock free (unless another
// process holds it). A thread that already holds the turn (a write through
// the pool inside its own transaction) passes: it would otherwise wait for
// itself.
class WriterQueue {
 public:
  void Enter() {
    std::unique_lock lock(mu_);
    const auto self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == self) {
      ++depth_;
      return;
    }
    const uint64_t ticket = next_++;
    ++waiting_;
    cv_.wait(lock, [&] { return serving_ == ticket; });
    --waiting_;
    owner_ = self;
    depth_ = 1;
  }

  int Waiting() const {
    std::scoped_lock lock(mu_);
    return waiting_;
  }

  void Leave() {
    {
      std::scoped_lock lock(mu_);
      if (--depth_ > 0) return;
      owner_ = {};
      ++serving_;
    }
    cv_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int waiting_ = 0;
  uint64_t next_ = 0;     // the next ticket handed out
  uint64_t serving_ = 0;  // the ticket whose turn it is
  std::thread::id owner_;
  int depth_ = 0;
};

struct Pool {
  DBConfig config;
  WriterQueue writers;
  mutable std::mutex mu;
  std::condition_variable cv;
  std::vector<std::unique_ptr<Conn>> idle;
  int open = 0;     // idle and in use
  int waiters = 0;  // callers blocked in Acquire
  bool closed = false;
  // DataVersion's connection, which nothing else uses: SQLite's data version
  // of a connection moves on the commits of every other one, so every commit
  // of the pool's own connections is seen there too. mu may be taken while
  // watch_mu is held, never the other way round.
  std::mutex watch_mu;
  std::unique_ptr<Conn> watch;              // guarded by watch_mu; opened on first use
  sqlite3_stmt* watch_version = nullptr;    // its "PRAGMA data_version", kept in its cache
  // In WAL mode, the watch connection's mapping of the wal-index header
  // (walIndexHeader), and that header as read before the last reading of
  // the pragma, whose value watch_last is: see DataVersion. Guarded by
  // watch_mu; the mapping stays while the watch connection is open.
  const volatile unsigned char* watch_header = nullptr;
  walIndexHeader watch_seen{};
  bool watch_known = false;
  bool watch_mapped = false;  // the mapping was asked for (once per watch connection)
  int64_t watch_last = 0;

  Result<std::unique_ptr<Conn>> Connect() {
    auto conn = std::make_unique<Conn>();
    int flags =
        config.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    flags |= SQLITE_OPEN_NOMUTEX;
    if (config.uri) flags |= SQLITE_OPEN_URI;
    const int rc = sqlite3_open_v2(config.source.c_str(), &conn->db, flags, nullptr);
    if (rc != SQLITE_OK) return Err(SqliteError(conn->db, rc));
    sqlite3_extended_result_codes(conn->db, 0);
    // SQLite's own default, whatever the library was built with (Debian's
    // and ours raise it to 250,000): a statement must work within it
    // wherever the history is opened.
    sqlite3_limit(conn->db, SQLITE_LIMIT_VARIABLE_NUMBER, kMaxBoundParameters);
    if (config.busy_timeout_ms > 0) sqlite3_busy_timeout(conn->db, config.busy_timeout_ms);
    if (!config.trusted_schema) {
      // Before the first statement reads the schema: its views and triggers
      // then call no function that has side effects, and the file's own
      // schema cannot turn on anything of ours.
      int now = 1;
      const int c = sqlite3_db_config(conn->db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &now);
      if (c != SQLITE_OK || now != 0)
        return Err(SqliteError(conn->db, c == SQLITE_OK ? SQLITE_ERROR : c));
      sqlite3_db_config(conn->db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    }
    if (config.on_connect != nullptr) {
      if (const int c = config.on_connect(conn->db); c != SQLITE_OK) {
        return Err(SqliteError(conn->db, c));
      }
    }
    if (config.wal) {
      auto r = conn->Exec("PRAGMA journal_mode=WAL", {});
      if (!r) return Err(r.error());
    }
    if (config.foreign_keys) {
      auto r = conn->Exec("PRAGMA foreign_keys=ON", {});
      if (!r) return Err(r.error());
    }
    if (config.temp_in_memory) {
      auto r = conn->Exec("PRAGMA temp_store=MEMORY", {});
      if (!r) return Err(r.error());
    }
    if (config.mmap_size > 0) {
      auto r = conn->Exec("PRAGMA mmap_size=" + std::to_string(config.mmap_size), {});
      if (!r) return Err(r.error());
    }
    return conn;
  }

  Result<std::unique_ptr<Conn>> Acquire() {
    std::unique_lock lock(mu);
    for (;;) {
      if (closed) return Err(kErrDatabaseClosed);
      if (!idle.empty()) {
        auto c = std::move(idle.back());
        idle.pop_back();
        return c;
      }
      if (open < config.max_open) break;
      ++waiters;
      cv.wait(lock);
      --waiters;
    }
    ++open;  // reserve the slot while connecting outside the lock
    lock.unlock();
    auto conn = Connect();
    if (!conn) {
      lock.lock();
      --open;
      lock.unlock();
      cv.notify_one();
    }
    return conn;
  }

  // Acquire's connection when one is free or may be opened now; nullptr
  // (and no error) when every one is in use.
  Result<std::unique_ptr<Conn>> TryAcquire() {
    std::unique_lock lock(mu);
    if (closed) return Err(kErrDatabaseClosed);
    if (!idle.empty()) {
      auto c = std::move(idle.back());
      idle.pop_back();
      return c;
    }
    if (open >= config.max_open) return std::unique_ptr<Conn>();
    ++open;
    lock.unlock();
    auto conn = Connect();
    if (!conn) {
      lock.lock();
      --open;
      lock.unlock();
      cv.notify_one();
    }
    return conn;
  }

  void Release(std::unique_ptr<Conn> conn) {
    if (conn->db != nullptr && sqlite3_get_autocommit(conn->db) == 0) {
      // A transaction left open (a failed COMMIT, say) never reaches the next user.
      sqlite3_exec(conn->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    std::unique_ptr<Conn> drop;
    {
      std::scoped_lock lock(mu);
      if (closed || static_cast<int>(idle.size()) >= config.max_idle) {
        drop = std::move(conn);
        --open;
      } else {
        idle.push_back(std::move(conn));
      }
    }
    cv.notify_one();
    // `drop` closes here, outside the lock.
  }
};

// A borrowed connection that goes back to its pool on destruction.
struct Lease {
  Lease(std::shared_ptr<Pool> p, std::unique_ptr<Conn> c)
      : pool(std::move(p)), conn(std::move(c)) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  std::shared_ptr<Pool> pool;
  std::unique_ptr<Conn> conn;
  bool writer = false;  // holds the pool's writer turn, given back after the connection
  int restore_sync = -1;  // PRAGMA synchronous to set back before the connection goes back
  ~Lease() {
    if (conn && restore_sync >= 0) {
      // The level cannot change inside a transaction: one left open (a
      // failed COMMIT) is rolled back first, as Release would.
      if (sqlite3_get_autocommit(conn->db) == 0) {
        sqlite3_exec(conn->db, "ROLLBACK", nullptr, nullptr, nullptr);
      }
      const std::string sql = "PRAGMA synchronous=" + std::to_string(restore_sync);
      sqlite3_exec(conn->db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    if (conn) pool->Release(std::move(conn));
    if (writer) pool->writers.Leave();
  }
};

// The writer turn for one statement outside a transaction.
struct WriterTurn {
  explicit WriterTurn(Pool& p) : pool(p) { pool.writers.Enter(); }
  WriterTurn(const WriterTurn&) = delete;
  WriterTurn& operator=(const WriterTurn&) = delete;
  ~WriterTurn() { pool.writers.Leave(); }
  Pool& pool;
};

// --- Rows --------------------------------------------------------------------

Rows::Rows(std::unique_ptr<Lease> owned, Conn* conn, sqlite3_stmt* stmt, bool cached)
    : owned_(std::move(owned)), conn_(conn), stmt_(stmt), cached_(cached) {}

Rows::Rows(Rows&& other) noexcept
    : owned_(std::move(other.owned_)),
      conn_(std::exchange(other.conn_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cached_(other.cached_) {}

Rows& Rows::operator=(Rows&& other) noexcept {
  if (this != &other) {
    Close();
    owned_ = std::move(other.owned_);
    conn_ = std::exchange(other.conn_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    cached_ = other.cached_;
  }
  return *this;
}

Rows::~Rows() { Close(); }

void Rows::Close() {
  if (stmt_ != nullptr) {
    conn_->Release(stmt_, cached_);
    stmt_ = nullptr;
  }
  conn_ = nullptr;
  owned_.reset();
}

Result<bool> Rows::Next() {
  if (stmt_ == nullptr) return false;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    Close();
    return false;
  }
  Error e = SqliteError(conn_->db, rc);
  Close();
  return Err(std::move(e));
}

int Rows::ColumnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

bool Rows::IsNull(int col) const {
  return stmt_ == nullptr || sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

bool Rows::IsInteger(int col) const {
  return stmt_ != nullptr && sqlite3_column_type(stmt_, col) == SQLITE_INTEGER;
}

int64_t Rows::Int64(int col) const { return stmt_ ? sqlite3_column_int64(stmt_, col) : 0; }

double Rows::Double(int col) const { return stmt_ ? sqlite3_column_double(stmt_, col) : 0; }

std::string_view Rows::TextView(int col) const {
  if (stmt_ == nullptr) return {};
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (p == nullptr) return {};
  return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::string Rows::Text(int col) const { return std::string(TextView(col)); }

std::optional<std::string> Rows::NullableText(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Text(col);
}

// --- Querier -----------------------------------------------------------------

Result<Rows> Querier::QueryRow(std::string_view sql, std::span<const Arg> args) {
  auto rows = DoQuery(sql, args);
  if (!rows) return rows;
  auto has = rows->Next();
  if (!has) return Err(has.error());
  if (!*has) return Err(kErrNoRows);
  return rows;
}

Result<int64_t> Querier::QueryInt(std::string_view sql, std::initializer_list<Arg> args) {
  auto rows = QueryRow(sql, args);
  if (!rows) return Err(rows.error());
  return rows->Int64(0);
}

// --- Tx ----------------------------------------------------------------------

Tx::Tx(std::unique_ptr<Lease> lease) : lease_(std::move(lease)) {}
Tx::Tx(Tx&& other) noexcept = default;
Tx& Tx::operator=(Tx&& other) noexcept {
  if (this != &other) {
    if (lease_) (void)Rollback();
    lease_ = std::move(other.lease_);
  }
  return *this;
}
Tx::~Tx() {
  if (lease_) (void)Rollback();
}

Status Tx::End(std::string_view sql) {
  if (!lease_) return Err("sql: transaction has already been committed or rolled back");
  auto r = lease_->conn->Exec(sql, {});
  lease_.reset();  // the pool rolls back whatever a failed COMMIT left open
  if (!r) return Err(r.error());
  return support::Ok();
}

Status Tx::Commit() { return End("COMMIT"); }
Status Tx::Rollback() { return End("ROLLBACK"); }

Result<ExecResult> Tx::DoExec(std::string_view sql, std::span<const Arg> args) {
  if (!lease_) return Err("sql: transaction has already been committed or rolled back");
  return lease_->conn->Exec(sql, args);
}

Result<Rows> Tx::DoQuery(std::string_view sql, std::span<const Arg> args) {
  if (!lease_) return Err("sql: transaction has already been committed or rolled back");
  bool cached = false;
  auto stmt = lease_->conn->Prepare(sql, args, cached);
  if (!stmt) return Err(stmt.error());
  return Rows(nullptr, lease_->conn.get(), *stmt, cached);
}

// --- DB ----------------------------------------------------------------------

Result<std::unique_ptr<DB>> DB::Open(DBConfig config) {
  // SQLite's count of the memory it holds takes a mutex of the whole
  // process at every allocation and release: connections reading side by
  // side (a search shared with helpers) took turns at it. Nothing here asks
  // for the count. It can only be turned off before SQLite's first use in
  // the process; later it stays as it is.
  static const bool uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)uncounted;
  if (config.max_open < 1) config.max_open = 1;
  if (config.max_idle < 0) config.max_idle = 0;
  if (config.max_idle > config.max_open) config.max_idle = config.max_open;
  if (sqlite3_threadsafe() == 0) return Err("sql: SQLite was built without thread support");
  auto pool = std::make_shared<Pool>();
  pool->config = std::move(config);
  return std::unique_ptr<DB>(new DB(std::move(pool)));
}

DB::DB(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

DB::~DB() { (void)Close(); }

Status DB::Ping() {
  auto conn = pool_->Acquire();
  if (!conn) return Err(conn.error());
  pool_->Release(std::move(*conn));
  return support::Ok();
}

Status DB::Close() {
  std::vector<std::unique_ptr<Conn>> drop;
  {
    std::scoped_lock lock(pool_->mu);
    if (pool_->closed) return support::Ok();
    pool_->closed = true;
    drop.swap(pool_->idle);
    pool_->open -= static_cast<int>(drop.size());
  }
  pool_->cv.notify_all();
  {
    // A DataVersion that saw the pool open finishes its read first.
    std::scoped_lock lock(pool_->watch_mu);
    if (pool_->watch) drop.push_back(std::move(pool_->watch));
    pool_->watch_version = nullptr;
    pool_->watch_header = nullptr;
    pool_->watch_known = false;
    pool_->watch_mapped = false;
  }
  for (auto& c : drop) {
    for (auto& [sql, cached] : c->cache) sqlite3_finalize(cached.stmt);
    c->cache.clear();
    const int rc = sqlite3_close_v2(c->db);
    c->db = nullptr;
    if (rc != SQLITE_OK) return Err(support::New(sqlite3_errstr(rc)));
  }
  return support::Ok();
}

int DB::OpenConnections() const {
  std::scoped_lock lock(pool_->mu);
  return pool_->open;
}

int DB::WaitingWriters() const { return pool_->writers.Waiting(); }

int DB::Waiters() const {
  std::scoped_lock lock(pool_->mu);
  return pool_->waiters;
}

Result<ExecResult> DB::DoExec(std::string_view sql, std::span<const Arg> args) {
  // A statement run to its end is almost always a write; one that is not
  // only waits its turn. The turn comes before the connection, so no writer
  // waits for it while holding one the turn's holder may need.
  WriterTurn turn(*pool_);
  auto conn = pool_->Acquire();
  if (!conn) return Err(conn.error());
  Lease lease{pool_, std::move(*conn)};
  return lease.conn->Exec(sql, args);
}

Result<Rows> DB::DoQuery(std::string_view sql, std::span<const Arg> args) {
  auto conn = pool_->Acquire();
  if (!conn) return Err(conn.error());
  auto lease = std::make_unique<Lease>(pool_, std::move(*conn));
  bool cached = false;
  Conn* raw = lease->conn.get();
  auto stmt = raw->Prepare(sql, args, cached);
  if (!stmt) return Err(stmt.error());
  return Rows(std::move(lease), raw, *stmt, cached);
}

Result<Tx> DB::BeginWith(std::string_view sql, bool writer, bool synced) {
  // A writer's turn is taken before its connection (see DoExec) and given
  // back when the transaction ends.
  if (writer) pool_->writers.Enter();
  auto conn = pool_->Acquire();
  if (!conn) {
    if (writer) pool_->writers.Leave();
    return Err(conn.error());
  }
  auto lease = std::make_unique<Lease>(pool_, std::move(*conn));
  lease->writer = writer;
  if (!synced && pool_->config.wal) {
    sqlite3* db = lease->conn->db;
    // FULL (2) or EXTRA (3) wait for the disk at every commit; NORMAL (1),
    // in WAL mode, only at a checkpoint.
    sqlite3_stmt* st = nullptr;
    int now = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA synchronous", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      now = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    if (now > 1) {
      auto r = lease->conn->Exec("PRAGMA synchronous=NORMAL", {});
      if (!r) return Err(r.error());
      lease->restore_sync = now;
    }
  }
  auto r = lease->conn->Exec(sql, {});
  if (!r) return Err(r.error());
  return Tx(std::move(lease));
}

Result<int64_t> DB::DataVersion() {
  std::scoped_lock watch(pool_->watch_mu);
  {
    std::scoped_lock lock(pool_->mu);
    if (pool_->closed) return Err(kErrDatabaseClosed);
  }
  if (pool_->watch_version == nullptr) {
    auto conn = pool_->Connect();
    if (!conn) return Err(conn.error());
    // Taken from the cache and never given back: the statement stays the
    // connection's, finalised with it, and each reading only steps it.
    bool cached = false;
    auto stmt = (*conn)->Acquire("PRAGMA data_version", cached);
    if (!stmt) return Err(stmt.error());
    if (!cached) {
      sqlite3_finalize(*stmt);
      return Err("sql: data version statement not kept");
    }
    pool_->watch = std::move(*conn);
    pool_->watch_version = *stmt;
  }
  // In WAL mode the pragma's value moves exactly when the wal-index header
  // differs from the one the connection read at its last reading; the
  // reading itself takes and gives back a read lock of the -shm file (two
  // fcntl calls). So while the header, read without a lock as SQLite's
  // readers first do, is the one read before the last reading, no commit
  // came since and the last value stands. The header read before a reading
  // is at most as new as the one the reading saw: a commit in between only
  // makes the next call read the pragma again.
  walIndexHeader header{};
  const bool haveHeader =
      pool_->watch_header != nullptr && readWalHeader(pool_->watch_header, header);
  if (haveHeader && pool_->watch_known && header == pool_->watch_seen) return pool_->watch_last;
  sqlite3_stmt* stmt = pool_->watch_version;
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW) {
    Error e = SqliteError(pool_->watch->db, rc);
    sqlite3_reset(stmt);
    pool_->watch_known = false;
    return Err(std::move(e));
  }
  const int64_t v = sqlite3_column_int64(stmt, 0);
  sqlite3_reset(stmt);  // ends the reading's read transaction
  pool_->watch_known = haveHeader;
  pool_->watch_seen = header;
  pool_->watch_last = v;
  // Mapped by the first reading; a read-only file may keep its wal-index in
  // the connection's own memory, which no other writer's commit reaches.
  if (pool_->watch_header == nullptr && !pool_->config.read_only && !pool_->watch_mapped) {
    pool_->watch_mapped = true;
    pool_->watch_header = mapWalHeader(pool_->watch->db);
  }
  return v;
}

Result<Tx> DB::Begin() { return BeginWith("BEGIN IMMEDIATE", /*writer=*/true); }
Result<Tx> DB::BeginUnsynced() {
  return BeginWith("BEGIN IMMEDIATE", /*writer=*/true, /*synced=*/false);
}
Result<Tx> DB::BeginRead() { return BeginWith("BEGIN", /*writer=*/false); }

Result<std::optional<Tx>> DB::TryBeginRead() {
  auto conn = pool_->TryAcquire();
  if (!conn) return Err(conn.error());
  if (!*conn) return std::optional<Tx>();
  auto lease = std::make_unique<Lease>(pool_, std::move(*conn));
  auto r = lease->conn->Exec("BEGIN", {});
  if (!r) return Err(r.error());
  return std::optional<Tx>(Tx(std::move(lease)));
}

}  // namespace kavri::store
