/*
 * Checks the secret functions at each stage a request can reach. The first two tests need no
 * store: one drives the argument checks, the other calls secretError by itself. The fixtures then
 * put a desktop backend in place, once with StoreBackend, which keeps values in a map and can be
 * told to fail, and once with the plain TestDesktop. The last test installs a driver and repeats
 * the round trip through it.
 */
#include "nodra/app/secrets.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nodra/app/driver.h"
#include "nodra/app/errors.h"
#include "nodra/internal/platform/desktop.h"
#include "nodra/internal/platform/desktop_testutil.h"
#include "nodra/internal/platform/platform.h"

namespace nodra::app {
namespace {

using platform::TestDesktop;
using platform::WithDesktop;

std::vector<uint8_t> Bytes(size_t n, uint8_t fill = 'x') { return std::vector<uint8_t>(n, fill); }

// The rows sit on both sides of each limit: 256 and 257 bytes for a name, and 0, 1, 2048 and 2049
// bytes for a value. Two rows with more than one bad argument pin the order of the checks:
// service, then account, then value.
TEST(SecretChecksTest, KeysAndValues) {
  const std::string ok = "kavri";
  struct Case {
    const char* name;
    std::string service, account;
    size_t value;
    const char* want;  // empty: the checks pass
  } cases[] = {
      {"shortest", "s", "a", 1, ""},
      {"longest", std::string(256, 's'), std::string(256, 'a'), 2048, ""},
      {"empty service", "", ok, 1, "app: a secret's service is 1 to 256 bytes without NUL"},
      {"long service", std::string(257, 's'), ok, 1,
       "app: a secret's service is 1 to 256 bytes without NUL"},
      {"NUL in service", std::string("ka\0vri", 6), ok, 1,
       "app: a secret's service is 1 to 256 bytes without NUL"},
      {"empty account", ok, "", 1, "app: a secret's account is 1 to 256 bytes without NUL"},
      {"long account", ok, std::string(257, 'a'), 1,
       "app: a secret's account is 1 to 256 bytes without NUL"},
      {"NUL in account", ok, std::string("\0", 1), 1,
       "app: a secret's account is 1 to 256 bytes without NUL"},
      {"both bad: the service first", "", "", 0,
       "app: a secret's service is 1 to 256 bytes without NUL"},
      {"bad account before the value", ok, "", 0,
       "app: a secret's account is 1 to 256 bytes without NUL"},
      {"empty value", ok, ok, 0, "app: a secret is 1 to 2048 bytes, got 0"},
      {"long value", ok, ok, 2049, "app: a secret is 1 to 2048 bytes, got 2049"},
  };
  // No backend: what passes the checks is unsupported.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = StoreSecret(c.service, c.account, Bytes(c.value));
    // Rows that pass the checks fail as well, for want of a backend, so there is an error to read
    // in every row.
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Message(),
              *c.want ? c.want : "app: system integration is unsupported on this platform");
    // The prefix picks out the name errors. A value error begins "app: a secret is" and does not
    // match, which is right because loading and deleting take no value.
    if (std::string_view(c.want).starts_with("app: a secret's")) {
      // Loading and deleting check the names the same way.
      auto load = LoadSecret(c.service, c.account);
      ASSERT_FALSE(load.has_value());
      EXPECT_EQ(load.error().Message(), c.want);
      auto del = DeleteSecret(c.service, c.account);
      ASSERT_FALSE(del.has_value());
      EXPECT_EQ(del.error().Message(), c.want);
    }
  }
}

TEST(SecretErrorTest, TheStoreErrorsBecomeTheBareValues) {
  // Matches none of the platform's values, so it must come through untouched.
  const support::Error other = support::New("windows: credential read: Access is odd");
  struct Case {
    const char* name;
    support::Error backend;
    std::optional<support::Error> want;  // none: unchanged
  } cases[] = {
      {"not found", support::Wrap(platform::kErrSecretNotFound, "windows: read"),
       kErrSecretNotFound},
      {"no store", support::Wrap(platform::kErrNoSecretStore, "windows: write"), kErrNoSecretStore},
      {"full", platform::kErrSecretStoreFull, kErrSecretStoreFull},
      {"denied",
       support::WrapMessage(platform::kErrSecretAccessDenied,
                            "platform: access to the secret store was denied: delete: 5"),
       kErrPermissionDenied},
      {"other", other, std::nullopt},
      {"not provided", platform::kErrDesktopServiceMissing, kErrUnsupported},
  };
  // The rows mix bare and wrapped backend errors, since both must lead to the same bare value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Error got = secretError(c.backend);
    if (c.want) {
      EXPECT_TRUE(got.SameAs(*c.want)) << got.Message();
      // The text must match too, so context added by a wrap, such as "windows: read", may not
      // survive the mapping.
      EXPECT_EQ(got.Message(), c.want->Message());
    } else {
      EXPECT_TRUE(got.SameAs(c.backend));
    }
  }
}

// A credential store in memory that answers with the platform's errors.
class StoreBackend final : public TestDesktop {
 public:
  support::Status StoreSecret(const std::string& service, const std::string& account,
                              std::span<const uint8_t> value) override {
    if (fail) return support::Err(*fail);
    // assign replaces whatever an earlier call left under the same key.
    values[service + ":" + account].assign(value.begin(), value.end());
    return support::Ok();
  }
  support::Result<std::vector<uint8_t>> LoadSecret(const std::string& service,
                                                   const std::string& account) override {
    if (fail) return support::Err(*fail);
    auto it = values.find(service + ":" + account);
    // This is the platform's value, not the package's own, so a test that sees kErrSecretNotFound
    // of nodra::app has proved the mapping.
    if (it == values.end()) return support::Err(platform::kErrSecretNotFound);
    return it->second;
  }
  support::Status DeleteSecret(const std::string& service, const std::string& account) override {
    if (fail) return support::Err(*fail);
    // Erasing an absent key does nothing, so deleting a missing secret succeeds here.
    values.erase(service + ":" + account);
    return support::Ok();
  }
  // Keyed by both names joined with a colon: "kavri" and "sync" give "kavri:sync".
  std::map<std::string, std::vector<uint8_t>> values;
  // While this is set, all three methods return it and leave values alone.
  std::optional<support::Error> fail;
};

using NativeSecretTest = WithDesktop<StoreBackend>;

TEST_F(NativeSecretTest, RoundTripAndMappedErrors) {
  const auto value = Bytes(2048, 0);  // any content, NUL bytes included
  ASSERT_TRUE(StoreSecret("kavri", "sync", value).has_value());
  // Looks into the map directly, so the names and bytes are checked as the backend received them
  // and not only as LoadSecret returns them.
  EXPECT_EQ(backend_->values.at("kavri:sync"), value);
  auto loaded = LoadSecret("kavri", "sync");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, value);
  ASSERT_TRUE(DeleteSecret("kavri", "sync").has_value());
  auto missing = LoadSecret("kavri", "sync");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().SameAs(kErrSecretNotFound));

  // From here on the backend refuses each call. The error carries its own message, yet the caller
  // must get the bare kErrSecretStoreFull.
  backend_->fail = support::WrapMessage(platform::kErrSecretStoreFull,
                                        "platform: the secret store is full: write: 8");
  auto full = StoreSecret("kavri", "sync", value);
  ASSERT_FALSE(full.has_value());
  EXPECT_TRUE(full.error().SameAs(kErrSecretStoreFull));
  backend_->fail = platform::kErrSecretAccessDenied;
  // Deleting goes through the same mapping as storing; a denied access takes the package's general
  // permission error.
  auto denied = DeleteSecret("kavri", "sync");
  ASSERT_FALSE(denied.has_value());
  EXPECT_TRUE(denied.error().SameAs(kErrPermissionDenied));
}

using LookOnlySecretTest = WithDesktop<TestDesktop>;

// Here a backend is installed, so desktopBackend succeeds and the unsupported answer has to come
// from the failed call itself. Loading and deleting are both tried because they translate errors
// in separate places.
TEST_F(LookOnlySecretTest, ABackendWithoutAStoreIsUnsupported) {
  auto load = LoadSecret("kavri", "sync");
  auto del = DeleteSecret("kavri", "sync");
  ASSERT_FALSE(load.has_value());
  EXPECT_TRUE(load.error().SameAs(kErrUnsupported));
  ASSERT_FALSE(del.has_value());
  EXPECT_TRUE(del.error().SameAs(kErrUnsupported));
}

TEST(HeadlessSecretTest, RoundTripThroughTheDriver) {
  Driver driver;
  auto installed = InstallDriver(driver);
  // The zero and the 0xff show that the value travels as raw bytes: handled as a C string it would
  // stop after 'p'.
  const std::vector<uint8_t> value = {'p', 0, 's', 0xff};
  ASSERT_TRUE(StoreSecret("kavri", "webdav", value).has_value());
  auto loaded = LoadSecret("kavri", "webdav");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, value);
  // Same service, other account: the driver must tell secrets apart by both names.
  auto other = LoadSecret("kavri", "mqtt");
  ASSERT_FALSE(other.has_value());
  EXPECT_TRUE(other.error().SameAs(kErrSecretNotFound));
  ASSERT_TRUE(DeleteSecret("kavri", "webdav").has_value());
  EXPECT_TRUE(DeleteSecret("kavri", "webdav").has_value());  // absent is no error
  // Proves that the first delete removed the value and did not merely report success.
  EXPECT_FALSE(LoadSecret("kavri", "webdav").has_value());
  // The checks still run first.
  auto bad = StoreSecret("kavri", "webdav", {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "app: a secret is 1 to 2048 bytes, got 0");
}

}  // namespace
}  // namespace nodra::app
