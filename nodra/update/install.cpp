// The Windows install step: the request's checks, the Authenticode check, the
// writable-directory probe and the hidden PowerShell helper that runs the
// installer once this process has exited.
#include "nodra/update/install.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "nodra/app/autostart.h"
#include "nodra/update/update_internal.h"
#include "support/format.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::update {
namespace stdfs = std::filesystem;
namespace {

// A file or directory as the system describes it, links followed or not.
support::Result<stdfs::file_status> Examine(std::string_view path, bool follow) {
  const stdfs::path p = support::PathFromUtf8(path);
  std::error_code ec;
  const stdfs::file_status st = follow ? stdfs::status(p, ec) : stdfs::symlink_status(p, ec);
  if (ec || st.type() == stdfs::file_type::not_found) {
    const std::string why = ec ? ec.message() : std::string("No such file or directory");
    return support::Err(support::Errorf("{} {}: {}", follow ? "stat" : "lstat", path, why));
  }
  return st;
}

support::Error InvalidFeed(std::string text) {
  return support::WrapMessage(kErrInvalidFeed, kErrInvalidFeed.Message() + ": " + text);
}

// The extension of the last path element, from its last dot (".exe").
std::string_view Extension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

struct Starters {
  std::mutex mu;
  HelperStarter helper;
  PayloadHelperStarter payload;
};
Starters& TheStarters() {
  static Starters* s = new Starters();  // used until exit
  return *s;
}

}  // namespace

support::Result<std::string> AbsolutePath(std::string_view path) {
  std::error_code ec;
  const stdfs::path abs = stdfs::absolute(support::PathFromUtf8(path), ec);
  if (ec) return support::Err(support::Errorf("update: resolve {}: {}", path, ec.message()));
  return support::PathToUtf8(abs.lexically_normal());
}

support::Status InstallOptions::Validate() const {
  if (Artifact.empty() == Payload.empty())
    return support::Err(
        "update: install needs exactly one of the downloaded artifact and a staged payload");
  if (!Payload.empty()) {
    ASSIGN_OR_RETURN(stdfs::file_status st, Examine(Payload, false), "update");
    if (stdfs::is_symlink(st)) return support::Err(InvalidFeed(Payload + " is a link"));
  } else {
    ASSIGN_OR_RETURN(stdfs::file_status st, Examine(Artifact, false), "update");
    if (stdfs::is_symlink(st)) return support::Err(InvalidFeed(Artifact + " is a link"));
    if (!stdfs::is_regular_file(st))
      return support::Err(InvalidFeed(Artifact + " is not a regular file"));
    std::error_code ec;
    const uintmax_t length = stdfs::file_size(support::PathFromUtf8(Artifact), ec);
    if (ec) return support::Err(support::Errorf("update: stat {}: {}", Artifact, ec.message()));
    if (Asset.Size > 0 && length != static_cast<uintmax_t>(Asset.Size))
      return support::Err(support::WrapMessage(
          kErrSizeMismatch, fmt::format("{}: {} is {} bytes, the feed declared {}",
                                        kErrSizeMismatch.Message(), Artifact, length, Asset.Size)));
    if (Asset.SHA256.size() == 64) {
      ASSIGN_OR_RETURN(std::string sum, FileSHA256(Artifact), "update");
      if (!support::unicode::EqualFold(sum, Asset.SHA256))
        return support::Err(support::WrapMessage(kErrChecksumMismatch,
                                                 kErrChecksumMismatch.Message() + ": " + Artifact));
    }
  }
  if (Version.empty()) return support::Err("update: install needs the version it installs");
  RETURN_IF_ERROR(ParseVersion(Version));
  if (Asset.Format != "zip" && Asset.Format != "tar.gz" && Asset.Format != "nsis")
    return support::Err(InvalidFeed("format " + support::Quote(Asset.Format)));
  if (!Asset.OS.empty() && Asset.OS != kInstallOS)
    return support::Err(
        InvalidFeed(fmt::format("archive is for {}, not {}", Asset.OS, kInstallOS)));
  if (!Asset.Arch.empty() && Asset.Arch != kInstallArch)
    return support::Err(
        InvalidFeed(fmt::format("archive is for {}, not {}", Asset.Arch, kInstallArch)));
  return support::Ok();
}

support::Status Install(std::function<void()> quit, const InstallOptions& options) {
  if (!quit) return support::Err("update: install needs a quit function");
  RETURN_IF_ERROR(options.Validate());
  return InstallStep(quit, options);
}

support::Status InstallStep(const std::function<void()>& quit, const InstallOptions& options) {
  if (!options.Payload.empty()) return InstallPayload(quit, options);
  auto stage = [&](std::string_view s) {
    if (options.Progress) options.Progress(s);
  };
  if (options.Asset.Format != "nsis")
    return support::Err(InvalidFeed("windows needs an NSIS installer, not " +
                                    support::Quote(options.Asset.Format)));
  ASSIGN_OR_RETURN(stdfs::file_status st, Examine(options.Artifact, true), "update");
  if (!stdfs::is_regular_file(st))
    return support::Err(InvalidFeed(options.Artifact + " is not a regular file"));
  if (!support::unicode::EqualFold(Extension(options.Artifact), ".exe"))
    return support::Err(InvalidFeed(options.Artifact + " is not an .exe installer"));
  ASSIGN_OR_RETURN(std::string installer, AbsolutePath(options.Artifact));
  ASSIGN_OR_RETURN(std::string program, ProgramPath(), "update: locate the running program");
  ASSIGN_OR_RETURN(program, AbsolutePath(program));

  stage("verifying installer");
  if (support::Status s = VerifyAuthenticode(installer); !s)
    return support::Err(support::WrapMessage(
        kErrUntrusted, s.error(), fmt::format("{}: {}", kErrUntrusted.Message(), s.error())));
  stage("checking install directory");
  RETURN_IF_ERROR(CheckWritable(support::PathToUtf8(support::PathFromUtf8(program).parent_path())));
  stage("starting installer");
  RETURN_IF_ERROR(CurrentHelperStarter()(ProcessID(), installer, program, options.Args),
                  "update: start the installer helper");
  quit();
  return support::Ok();
}

support::Result<std::string> FileSHA256(std::string_view path) {
  ASSIGN_OR_RETURN(FileDigest d, HashFile(path, -1));
  return std::move(d.sha256);
}

support::Status TrustAnswer(uint32_t answer) {
  switch (answer) {
    case 0:            // signed, valid and trusted
    case 0x800B0100u:  // TRUST_E_NOSIGNATURE
    case 0x800B0003u:  // TRUST_E_SUBJECT_FORM_UNKNOWN
    case 0x800B0001u:  // TRUST_E_PROVIDER_UNKNOWN
      return support::Ok();
    default:
      return support::Err(support::Errorf("WinVerifyTrust returned 0x{:08X}", answer));
  }
}

support::Status VerifyAuthenticode(std::string_view path) {
  ASSIGN_OR_RETURN(uint32_t answer, SystemVerifyTrust(path));
  return TrustAnswer(answer);
}

support::Status CheckWritable(std::string_view dir) {
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const std::string probe = support::PathToUtf8(
      support::PathFromUtf8(dir) /
      support::PathFromUtf8(fmt::format(".nodra-update-{}-{}.tmp", ProcessID(), ns)));
  auto refused = [&](const support::Error& cause) {
    return support::Err(support::WrapMessage(
        kErrCannotReplace,
        fmt::format("{}: {} is not writable: {}", kErrCannotReplace.Message(), dir, cause)));
  };
  support::Result<File> file = File::Create(probe, 0600, /*exclusive=*/true);
  if (!file) return refused(file.error());
  const support::Status closed = file->Close();
  std::error_code ec;
  const bool removed = stdfs::remove(support::PathFromUtf8(probe), ec);
  if (!closed) return refused(closed.error());
  if (ec || !removed)
    return refused(support::Errorf("remove {}: {}", probe, ec ? ec.message() : "not removed"));
  return support::Ok();
}

std::string PowerShellLiteral(std::string_view text) {
  std::string out = "'";
  for (size_t i = 0; i < text.size(); ++i) {
    // U+2018 to U+201B end a literal too: E2 80 98 ... E2 80 9B.
    const std::string_view rest = text.substr(i);
    if (rest.size() >= 3 && rest.starts_with("\xE2\x80") && rest[2] >= '\x98' &&
        rest[2] <= '\x9B') {
      out.append(rest.substr(0, 3));
      out.append(rest.substr(0, 3));
      i += 2;
      continue;
    }
    out.push_back(text[i]);
    if (text[i] == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

std::string CommandLineArgument(std::string_view arg) {
  if (arg.empty()) return "\"\"";
  if (arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, '\\');
  out.push_back('"');
  return out;
}

std::string PowerShellArgumentList(const std::vector<std::string>& args) {
  std::string out = "@(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += PowerShellLiteral(CommandLineArgument(args[i]));
  }
  out.push_back(')');
  return out;
}

std::string HelperScript(int64_t pid, std::string_view installer, std::string_view program,
                         const std::vector<std::string>& args) {
  std::string out = fmt::format("Wait-Process -Id {} -ErrorAction SilentlyContinue; ", pid);
  out += fmt::format("Start-Process -FilePath {} -ArgumentList '/S' -Wait; ",
                     PowerShellLiteral(installer));
  out += fmt::format("Start-Process -FilePath {}", PowerShellLiteral(program));
  if (!args.empty()) out += " -ArgumentList " + PowerShellArgumentList(args);
  return out;
}

// Every PowerShell helper starts the same way; only the script differs.
support::Status StartPowerShell(const std::string& script) {
  ASSIGN_OR_RETURN(std::string program, HelperProgram());
  return StartHidden(
      program, {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", script});
}

support::Status StartHelper(int64_t pid, const std::string& installer, const std::string& program,
                            const std::vector<std::string>& args) {
  return StartPowerShell(HelperScript(pid, installer, program, args));
}

int64_t ProcessID() {
#ifdef _WIN32
  return _getpid();
#else
  return ::getpid();
#endif
}

InstallSeams& Seams() {
  static InstallSeams* seams = new InstallSeams();  // used until exit
  return *seams;
}

support::Result<std::string> ProgramPath() {
  if (!Seams().program_path.empty()) return Seams().program_path;
  return app::executablePath();
}

support::Result<std::string> HelperProgram() {
  if (!Seams().helper_program.empty()) return Seams().helper_program;
  ASSIGN_OR_RETURN(std::string system, SystemDirectory());
  return system + "\\WindowsPowerShell\\v1.0\\powershell.exe";
}

support::Status StartHidden(const std::string& program, const std::vector<std::string>& args) {
  std::string line = CommandLineArgument(program);
  for (const std::string& a : args) line += " " + CommandLineArgument(a);
  return SystemStartHidden(program, line);
}

HelperStarter ReplaceHelperStarter(HelperStarter starter) {
  std::scoped_lock lock(TheStarters().mu);
  return std::exchange(TheStarters().helper, std::move(starter));
}

PayloadHelperStarter ReplacePayloadHelperStarter(PayloadHelperStarter starter) {
  std::scoped_lock lock(TheStarters().mu);
  return std::exchange(TheStarters().payload, std::move(starter));
}

HelperStarter CurrentHelperStarter() {
  std::scoped_lock lock(TheStarters().mu);
  if (TheStarters().helper) return TheStarters().helper;
  return StartHelper;
}

PayloadHelperStarter CurrentPayloadHelperStarter() {
  std::scoped_lock lock(TheStarters().mu);
  if (TheStarters().payload) return TheStarters().payload;
  return StartPayloadHelper;
}

}  // namespace nodra::update
