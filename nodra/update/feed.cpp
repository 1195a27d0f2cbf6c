// The feed's records: validation, the asset choice, the HTTPS rule and the
// JSON reader.
#include "nodra/update/feed.h"

#include <set>
#include <string>
#include <string_view>

#include "nodra/update/update_internal.h"
#include "support/clock.h"
#include "support/format.h"
#include "support/http/http.h"
#include "support/json/json.h"
#include "support/unicode/unicode.h"

namespace nodra::update {
namespace json = support::json;
namespace {

// Tests plain ranges, so the locale has no say, and a byte above ASCII fails whether char is
// signed or not.
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The hexadecimal decoder's complaint about the first byte that is no digit
// ("encoding/hex: invalid byte: U+0067 'g'"), or none.
support::Status CheckHex(std::string_view s) {
  // An empty text passes, which is why both callers test for 64 characters first.
  for (char c : s) {
    if (IsHexDigit(c)) continue;
    // Where char is signed, a byte such as 0xe9 would be negative and break the range test and the
    // printed number.
    const auto b = static_cast<unsigned char>(c);
    // Must agree with the bytes QuoteByte shows as themselves. A newline is reported as U+000A
    // alone, without a quoted form.
    const bool printable = (b >= 0x20 && b < 0x7f) || (b >= 0xa1 && b != 0xad);
    return support::Err(
        printable ? support::Errorf("encoding/hex: invalid byte: U+{:04X} {}", b, QuoteByte(b))
                  : support::Errorf("encoding/hex: invalid byte: U+{:04X}", b));
  }
  return support::Ok();
}

// The message is the fixed text followed by the detail, as in "update: invalid feed: app is
// empty".
support::Error Invalid(std::string_view detail) {
  return support::WrapMessage(kErrInvalidFeed,
                              fmt::format("{}: {}", kErrInvalidFeed.Message(), detail));
}

// Time members are RFC 3339 texts.
support::Status ReadTime(json::Value& v, int64_t& out, bool& present) {
  // The kind is looked at before reading so that null counts as absent: out and present keep the
  // caller's values.
  ASSIGN_OR_RETURN(json::Kind kind, json::KindOf(v));
  if (kind == json::Kind::kNull) return json::Skip(v);
  // Set before the text is parsed, so present means something only when the returned status is Ok.
  present = true;
  std::string text;
  RETURN_IF_ERROR(json::Read(v, text));
  ASSIGN_OR_RETURN(out, support::ParseRFC3339(text));
  return support::Ok();
}

}  // namespace

// Each failure wraps kErrNotHTTPS, whether the text does not parse or parses to a URL that is
// refused.
support::Status CheckHTTPS(std::string_view url) {
  support::Result<support::http::URL> u = support::http::ParseURL(url);
  if (!u)
    return support::Err(support::WrapMessage(
        kErrNotHTTPS, fmt::format("{}: {}", kErrNotHTTPS.Message(), u.error().Message())));
  if (u->scheme != "https" || u->host.empty())
    return support::Err(support::WrapMessage(
        kErrNotHTTPS, fmt::format("{}: {}", kErrNotHTTPS.Message(), support::Quote(url))));
  if (u->has_user)
    return support::Err(support::WrapMessage(
        kErrNotHTTPS,
        fmt::format("{}: {} has credentials", kErrNotHTTPS.Message(), support::Quote(url))));
  return support::Ok();
}

// FromVersion is checked first because the later messages use it to name the patch.
support::Status Patch::Validate() const {
  if (support::Result<Version> v = ParseVersion(FromVersion); !v)
    return support::Err(support::Errorf("patch from_version: {}", v.error()));
  if (support::Status s = CheckHTTPS(URL); !s)
    return support::Err(support::Wrap(s.error(), fmt::format("patch from {}", FromVersion)));
  // A patch whose JSON had no size keeps the default 0 and is refused here.
  if (Size <= 0)
    return support::Err(support::Errorf("patch from {}: size must be positive", FromVersion));
  // Comparing with the lowered text only rules out upper-case letters; 64 times "z" would pass, so
  // CheckHex has to follow.
  if (SHA256.size() != 64 || SHA256 != support::unicode::ToLower(SHA256))
    return support::Err(support::Errorf(
        "patch from {}: sha256 must be 64 lowercase hexadecimal digits", FromVersion));
  if (support::Status s = CheckHex(SHA256); !s)
    return support::Err(support::Errorf("patch from {}: sha256: {}", FromVersion, s.error()));
  return support::Ok();
}

// Stops at the first broken rule. The names are checked one by one before their combinations, so
// the pairing rules below deal only with known systems and formats.
support::Status Asset::Validate() const {
  if (OS != "darwin" && OS != "windows" && OS != "linux")
    return support::Err(
        support::Errorf("os {} is not darwin, windows or linux", support::Quote(OS)));
  if (Arch != "amd64" && Arch != "arm64" && Arch != "loong64")
    return support::Err(
        support::Errorf("arch {} is not amd64, arm64 or loong64", support::Quote(Arch)));
  if (Format != "zip" && Format != "nsis" && Format != "tar.gz")
    return support::Err(
        support::Errorf("format {} is not zip, nsis or tar.gz", support::Quote(Format)));
  if (OS == "darwin" && Format != "zip")
    return support::Err(support::Errorf("darwin installs a zip, not {}", support::Quote(Format)));
  if (OS == "windows" && Format != "nsis" && Format != "zip")
    return support::Err(support::Errorf("windows installs an nsis installer or a zip, not {}",
                                        support::Quote(Format)));
  if (OS == "linux" && Format != "tar.gz")
    return support::Err(support::Errorf("linux installs a tar.gz, not {}", support::Quote(Format)));
  RETURN_IF_ERROR(CheckHTTPS(URL));
  if (Size <= 0) return support::Err("size must be positive");
  // Unlike a patch's digest, upper-case digits are accepted, so code comparing this text with a
  // computed digest must allow for either case.
  if (SHA256.size() != 64) return support::Err("sha256 must be 64 hexadecimal digits");
  if (support::Status s = CheckHex(SHA256); !s)
    return support::Err(support::Errorf("sha256: {}", s.error()));
  // The views point into the Patches strings, which stay unchanged while the set lives. Duplicates
  // are found by exact text.
  std::set<std::string_view> seen;
  for (const Patch& p : Patches) {
    RETURN_IF_ERROR(p.Validate());
    if (!seen.insert(p.FromVersion).second)
      return support::Err(support::Errorf("patches from {} appear twice", p.FromVersion));
  }
  return support::Ok();
}

// Looks at the feed alone and never at the clock: a feed whose expiry has passed can still be
// valid here.
support::Status Feed::Validate() const {
  // A feed without a schema member keeps 0 and fails with "schema is 0, want 1".
  if (Schema != 1) return support::Err(Invalid(fmt::format("schema is {}, want {}", Schema, 1)));
  if (support::unicode::TrimSpace(App).empty()) return support::Err(Invalid("app is empty"));
  // An empty channel passes.
  if (Channel.find_first_of(" \t\r\n") != std::string::npos)
    return support::Err(
        Invalid(fmt::format("channel {} contains a space", support::Quote(Channel))));
  if (support::Result<Version> v = ParseVersion(Latest.Version); !v)
    return support::Err(Invalid(fmt::format("latest: {}", v.error())));
  // Equal times are refused: with a date of 1000, an expiry of 1000 fails and 1001 passes. A feed
  // without an expiry skips the rule.
  if (Expires && *Expires <= Latest.Date)
    return support::Err(Invalid("expires is not after the release date"));
  if (!Latest.NotesURL.empty()) {
    if (support::Status s = CheckHTTPS(Latest.NotesURL); !s)
      return support::Err(Invalid(fmt::format("notes_url: {}", s.error())));
  }
  for (const auto& [os, version] : Latest.MinOS) {
    if (os != "linux" && os != "darwin" && os != "windows")
      return support::Err(Invalid(fmt::format("min_os names {}", support::Quote(os))));
  }
  if (Latest.Assets.empty()) return support::Err(Invalid("latest has no assets"));
  std::set<std::string> seen;
  for (size_t i = 0; i < Latest.Assets.size(); ++i) {
    // The type needs its namespace because plain Asset means the member function inside Feed.
    const update::Asset& a = Latest.Assets[i];
    if (support::Status s = a.Validate(); !s)
      return support::Err(Invalid(fmt::format("asset {}: {}", i, s.error())));
    // The format is part of the key, so windows/amd64/nsis and windows/amd64/zip may stand
    // together, and Feed::Asset chooses between them. The slashes cannot blur two keys, since
    // a.Validate() has already limited the three names.
    std::string key = a.OS + "/" + a.Arch + "/" + a.Format;
    if (seen.contains(key))
      return support::Err(Invalid(fmt::format("asset {} appears twice", key)));
    // The key is moved only after the duplicate message can no longer need it.
    seen.insert(std::move(key));
  }
  return support::Ok();
}

// One pass keeps a pointer to the best match so far and returns a copy, so the result does not
// depend on the feed's lifetime. System and architecture are compared exactly.
support::Result<update::Asset> Feed::Asset(std::string_view os, std::string_view arch) const {
  // Lower is better. The last rank matters for a feed that was not validated, as this method does
  // not validate it.
  auto rank = [](const update::Asset& a) {
    if (a.Format == "nsis" && a.OS == "windows") return 0;
    if (a.Format == "zip") return 1;
    if (a.Format == "tar.gz") return 2;
    return 3;
  };
  const update::Asset* best = nullptr;
  for (const update::Asset& a : Latest.Assets) {
    if (a.OS != os || a.Arch != arch) continue;
    // The strict comparison keeps the earlier of two equals. For a windows zip followed by an
    // nsis, rank 0 beats 1 and the installer replaces the zip.
    if (best == nullptr || rank(a) < rank(*best)) best = &a;
  }
  if (best == nullptr)
    return support::Err(support::WrapMessage(
        kErrNoDownload, fmt::format("{}: {}/{}", kErrNoDownload.Message(), os, arch)));
  return *best;
}

// JSON reading: the records' members by name, without regard to case.

support::Status Read(json::Value& v, Patch& p) {
  // Names the callback does not know are accepted, so a feed can carry further members.
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "from_version")) return json::Read(value, p.FromVersion);
    if (json::KeyIs(key, "url")) return json::Read(value, p.URL);
    if (json::KeyIs(key, "size")) return json::Read(value, p.Size);
    if (json::KeyIs(key, "sha256")) return json::Read(value, p.SHA256);
    return support::Ok();
  });
}

// Reads values without judging them; limits such as the allowed systems are left to
// Asset::Validate.
support::Status Read(json::Value& v, Asset& a) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "os")) return json::Read(value, a.OS);
    if (json::KeyIs(key, "arch")) return json::Read(value, a.Arch);
    if (json::KeyIs(key, "format")) return json::Read(value, a.Format);
    if (json::KeyIs(key, "url")) return json::Read(value, a.URL);
    if (json::KeyIs(key, "size")) return json::Read(value, a.Size);
    if (json::KeyIs(key, "sha256")) return json::Read(value, a.SHA256);
    if (json::KeyIs(key, "patches")) return json::Read(value, a.Patches);
    return support::Ok();
  });
}

support::Status Read(json::Value& v, Release& r) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "version")) return json::Read(value, r.Version);
    if (json::KeyIs(key, "date")) {
      // The flag is dropped here: a null date leaves Date as it was, 0 in a fresh Release, just
      // like a missing one.
      bool present = false;
      return ReadTime(value, r.Date, present);
    }
    if (json::KeyIs(key, "notes_url")) return json::Read(value, r.NotesURL);
    if (json::KeyIs(key, "min_os")) return json::Read(value, r.MinOS);
    if (json::KeyIs(key, "assets")) return json::Read(value, r.Assets);
    return support::Ok();
  });
}

// Fills the record only, so Validate has to run afterwards. Missing members keep their defaults,
// and Validate refuses those that are required, such as an empty app or an empty asset list.
support::Status Read(json::Value& v, Feed& f) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "schema")) return json::Read(value, f.Schema);
    if (json::KeyIs(key, "app")) return json::Read(value, f.App);
    if (json::KeyIs(key, "channel")) return json::Read(value, f.Channel);
    if (json::KeyIs(key, "expires")) {
      // A local takes the time so that Expires is set only after a successful parse. With null it
      // stays unset, which Validate treats as no expiry rather than as time 0.
      int64_t t = 0;
      bool present = false;
      RETURN_IF_ERROR(ReadTime(value, t, present));
      if (present) f.Expires = t;
      return support::Ok();
    }
    if (json::KeyIs(key, "latest")) return Read(value, f.Latest);
    return support::Ok();
  });
}

}  // namespace nodra::update
