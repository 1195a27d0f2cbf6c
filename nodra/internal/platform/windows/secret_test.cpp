// The credential store on Wine's Credential Manager: the entries the product
// writes, read back through the raw API as well.
#include "nodra/internal/platform/windows/secret.h"

#include <wincred.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "nodra/internal/platform/windows/utf16.h"

namespace nodra::windows {
namespace {

// No terminator is added: "second" gives six bytes.
std::vector<uint8_t> secretBytes(std::string_view s) { return {s.begin(), s.end()}; }

// The user name of the generic credential with this target, found by
// CredEnumerateW; "?" when there is no such entry.
std::wstring enumeratedUser(const wchar_t* target) {
  DWORD count = 0;
  CREDENTIALW** all = nullptr;
  std::wstring user = L"?";
  // A failed call, which is also how no match is reported, leaves nothing to free and keeps the
  // "?".
  if (!CredEnumerateW(target, 0, &count, &all)) return user;
  for (DWORD i = 0; i < count; ++i) {
    // The target passed above is only a filter, so the exact name and the type are compared again
    // here.
    if (all[i]->Type == CRED_TYPE_GENERIC && std::wstring(all[i]->TargetName) == target) {
      // A null user name becomes an empty string, which keeps it distinct from the "?" of a
      // missing entry.
      user = all[i]->UserName ? all[i]->UserName : L"";
    }
  }
  // One call frees the array together with its entries; user already holds its own copy of the
  // name.
  CredFree(all);
  return user;
}

TEST(SecretTest, ValuesRoundTripAndReplaceUnderServiceColonAccount) {
  // The fixed seed gives the same 2048 bytes on every run, so a failure can be repeated.
  std::mt19937 rng(1168);
  std::vector<uint8_t> value(2048);
  for (uint8_t& b : value) b = uint8_t(rng());
  // Zeros at the start, inside and at the end would expose code that treats the value as text and
  // stops at a NUL or trims the tail.
  value[0] = value[100] = value[2047] = 0;
  ASSERT_TRUE(StoreSecret("kavri-platform-test", "e2e_key", value).has_value());
  support::Result<std::vector<uint8_t>> got = LoadSecret("kavri-platform-test", "e2e_key");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, value);
  EXPECT_EQ(enumeratedUser(L"kavri-platform-test:e2e_key"), L"e2e_key");

  // The second value is six bytes against the first one's 2048, so a replacement that kept any old
  // tail would fail the comparison.
  ASSERT_TRUE(StoreSecret("kavri-platform-test", "e2e_key", secretBytes("second")).has_value());
  got = LoadSecret("kavri-platform-test", "e2e_key");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, secretBytes("second"));

  // The enumeration afterwards proves the entry is really gone, since DeleteSecret also succeeds
  // when there was nothing to delete.
  ASSERT_TRUE(DeleteSecret("kavri-platform-test", "e2e_key").has_value());
  EXPECT_EQ(enumeratedUser(L"kavri-platform-test:e2e_key"), L"?");
}

// The product's own entries are not written here: other test programs of the
// same prefix use them at the same time.
TEST(SecretTest, TheTargetIsServiceColonAccount) {
  support::Result<std::wstring> target = secretTarget("kavri", "e2e_key");
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(*target, L"kavri:e2e_key");
  // The explicit length 6 carries the NUL into the string; from the bare literal std::string would
  // stop after "kav".
  EXPECT_TRUE(support::Is(secretTarget(std::string("kav\0ri", 6), "a").error(), kErrTextHoldsNul));
}

TEST(SecretTest, AMissingEntryIsNotFoundAndDeletesWithoutError) {
  support::Result<std::vector<uint8_t>> got = LoadSecret("kavri-platform-test", "never written");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(support::Is(got.error(), platform::kErrSecretNotFound));
  // Is also accepts an error that wraps the value, as the mapping test below shows; SameAs checks
  // that nothing was added around it.
  EXPECT_TRUE(got.error().SameAs(platform::kErrSecretNotFound)) << got.error().Message();
  EXPECT_TRUE(DeleteSecret("kavri-platform-test", "never written").has_value());
}

TEST(SecretTest, RefusedBeforeAnySystemCall) {
  const std::string nul_account("acc\0ount", 8);
  support::Status s = StoreSecret("kavri-platform-test", nul_account, secretBytes("v"));
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(support::Is(s.error(), kErrTextHoldsNul));
  // A conversion that cut the account at its NUL would have written the entry under "acc", so that
  // shortened name is looked up.
  EXPECT_EQ(enumeratedUser(L"kavri-platform-test:acc"), L"?");
  support::Result<std::vector<uint8_t>> load = LoadSecret("kavri-platform-test", nul_account);
  ASSERT_FALSE(load.has_value());
  EXPECT_TRUE(support::Is(load.error(), kErrTextHoldsNul));

  // The empty braces make a span of size 0, which StoreSecret refuses before it builds a target.
  s = StoreSecret("kavri-platform-test", "empty", {});
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "windows: a secret needs at least one byte");
  EXPECT_EQ(enumeratedUser(L"kavri-platform-test:empty"), L"?");
}

// Written with the raw API: the product never stores an empty value.
TEST(SecretTest, AnEntryWithoutBytesIsEmpty) {
  // TargetName and UserName are pointers to non-const characters, hence arrays instead of string
  // literals.
  wchar_t target[] = L"kavri-platform-test:blank";
  wchar_t user[] = L"blank";
  CREDENTIALW c{};
  // CredentialBlobSize and CredentialBlob keep the zeros of the initializer, which leads
  // LoadSecret to its "empty" error rather than to not found.
  c.Type = CRED_TYPE_GENERIC;
  c.TargetName = target;
  c.Persist = CRED_PERSIST_LOCAL_MACHINE;
  c.UserName = user;
  ASSERT_TRUE(CredWriteW(&c, 0));
  support::Result<std::vector<uint8_t>> got = LoadSecret("kavri-platform-test", "blank");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "windows: the credential is empty");
  // Deleting works without looking at the blob, and it leaves no blank entry behind for the next
  // run.
  EXPECT_TRUE(DeleteSecret("kavri-platform-test", "blank").has_value());
}

// Calls secretError directly, so codes that a working store would hardly return can be checked
// without provoking them. Each row holds the text up to the system's message; that last part comes
// from systemMessage at run time, so its wording is not fixed here.
TEST(SecretTest, SystemErrorsMapToThePortableValues) {
  struct Case {
    DWORD code;
    const char* operation;
    const support::Error* portable;  // null: not a portable value
    std::string text;
  } cases[] = {
      {5, "write", &platform::kErrSecretAccessDenied,
       "platform: access to the secret store was denied: write: "},
      {5, "read", &platform::kErrSecretAccessDenied,
       "platform: access to the secret store was denied: read: "},
      {5, "delete", &platform::kErrSecretAccessDenied,
       "platform: access to the secret store was denied: delete: "},
      {8, "write", &platform::kErrSecretStoreFull, "platform: the secret store is full: write: "},
      {8, "read", nullptr, "windows: credential read: "},
      {8, "delete", nullptr, "windows: credential delete: "},
      {1168, "write", &platform::kErrNoSecretStore,
       "platform: the system has no secret store: write: "},
      {1312, "write", &platform::kErrNoSecretStore,
       "platform: the system has no secret store: write: "},
      {1312, "read", &platform::kErrNoSecretStore,
       "platform: the system has no secret store: read: "},
      {1312, "delete", &platform::kErrNoSecretStore,
       "platform: the system has no secret store: delete: "},
      {87, "write", nullptr, "windows: credential write: "},
      {87, "read", nullptr, "windows: credential read: "},
      {87, "delete", nullptr, "windows: credential delete: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.operation);
    const support::Error err = secretError(c.operation, c.code);
    EXPECT_EQ(err.Message(), c.text + systemMessage(c.code));
    for (const support::Error* v : {&platform::kErrSecretAccessDenied, &platform::kErrSecretStoreFull,
                                    &platform::kErrNoSecretStore, &platform::kErrSecretNotFound}) {
      // Each error is held against all four values and must match the row's own and no other. For
      // 8 on "write" only kErrSecretStoreFull matches; for 8 on "read", where portable is null,
      // none may.
      EXPECT_EQ(support::Is(err, *v), v == c.portable) << v->Message();
    }
  }
  // These two stand outside the table because their result is the bare value, without an operation
  // or a system message to compare.
  for (const char* operation : {"read", "delete"}) {
    SCOPED_TRACE(operation);
    EXPECT_TRUE(secretError(operation, 1168).SameAs(platform::kErrSecretNotFound));
  }
}

}  // namespace
}  // namespace nodra::windows
