// The staged payload install: the payload's tree is copied to a private
// staging directory and a hidden PowerShell helper replaces the program's
// files in place once this process has exited, keeping a backup of every file
// it overwrites and rolling back when the new program fails to start.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "nodra/update/install.h"
#include "nodra/update/update_internal.h"
#include "support/format.h"
#include "support/fs/fs.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::update {
namespace stdfs = std::filesystem;
namespace {

// The buffer size of CopyRegularFile. With full reads, a file of 150000 bytes takes two chunks of
// 65536 and one of 18928, then a read of 0 ends the loop.
constexpr size_t kCopyChunk = 64 * 1024;

// The sentinel kErrInvalidFeed is wrapped so that callers can still test for it, while the message
// adds what is wrong with the payload.
support::Error NotPayload(std::string text) {
  return support::WrapMessage(kErrInvalidFeed, kErrInvalidFeed.Message() + ": " + text);
}

// perms::all covers the nine read, write and execute bits, so set-id and sticky bits are not
// carried over: 04755 becomes 0755.
int PermBits(const stdfs::file_status& st) {
  return static_cast<int>(st.permissions() & stdfs::perms::all);
}

support::Status Chmod(const stdfs::path& p, int perms) {
  std::error_code ec;
  stdfs::permissions(p, static_cast<stdfs::perms>(perms), stdfs::perm_options::replace, ec);
  if (ec)
    return support::Err(support::Errorf("chmod {}: {}", support::PathToUtf8(p), ec.message()));
  return support::Ok();
}

// Copies the entry at rel below source to the same place below target;
// directories walk their entries in name order.
support::Status CopyEntry(const stdfs::path& source, const stdfs::path& target,
                          const stdfs::path& rel) {
  const stdfs::path from = rel.empty() ? source : source / rel;
  const stdfs::path to = rel.empty() ? target : target / rel;
  const std::string from_text = support::PathToUtf8(from);
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link is not followed: it is neither a directory
  // nor a regular file and ends in the kErrUnsafeArchive error below.
  const stdfs::file_status st = stdfs::symlink_status(from, ec);
  // A missing entry may show in the type while ec is clear, so both are tested and a fixed text
  // stands in for the absent system message.
  if (ec || st.type() == stdfs::file_type::not_found)
    return support::Err(support::Errorf("lstat {}: {}", from_text,
                                        ec ? ec.message() : "No such file or directory"));
  if (stdfs::is_directory(st)) {
    // A directory that already exists keeps its permissions, as the staging root made by
    // MakeTempDir does.
    if (!stdfs::is_directory(to, ec)) {
      // At the root and its direct children rel has no parent, so no parents are made there: the
      // folder that holds target must already exist.
      if (!rel.parent_path().empty()) RETURN_IF_ERROR(MakeDirs(to.parent_path()));
      stdfs::create_directory(to, ec);
      if (ec)
        return support::Err(support::Errorf("mkdir {}: {}", support::PathToUtf8(to), ec.message()));
      // The owner's bits are added so that entries can be created inside: a source directory with
      // 0555 is copied as 0755.
      RETURN_IF_ERROR(Chmod(to, PermBits(st) | 0700));
    }
    std::vector<stdfs::path> names;
    // The names are collected before the recursion, so the directory is no longer open while its
    // children are copied. A failed open or step sets ec, ends the loop and is reported below.
    for (stdfs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
      names.push_back(it->path().filename());
    if (ec) return support::Err(support::Errorf("open {}: {}", from_text, ec.message()));
    // The system lists entries in no fixed order; sorting by the UTF-8 text makes the copy, and
    // the entry at which it first fails, repeatable.
    std::sort(names.begin(), names.end(), [](const stdfs::path& a, const stdfs::path& b) {
      return support::PathToUtf8(a) < support::PathToUtf8(b);
    });
    for (const stdfs::path& name : names) RETURN_IF_ERROR(CopyEntry(source, target, rel / name));
    return support::Ok();
  }
  if (stdfs::is_regular_file(st))
    return CopyRegularFile(from_text, support::PathToUtf8(to), PermBits(st));
  return support::Err(support::WrapMessage(kErrUnsafeArchive,
                                           fmt::format("{}: {} is not a regular file or directory",
                                                       kErrUnsafeArchive.Message(), from_text)));
}

// Errors are dropped because the callers already hold the error they are going to return.
void RemoveAll(std::string_view dir) {
  std::error_code ec;
  stdfs::remove_all(support::PathFromUtf8(dir), ec);
}

}  // namespace

support::Status CopyTree(std::string_view source, std::string_view target) {
  return CopyEntry(support::PathFromUtf8(source), support::PathFromUtf8(target), {});
}

// Copies in chunks and replaces an existing destination. On failure a partly written destination
// stays behind; StagePayloadDir copes with that by removing the whole staging directory.
support::Status CopyRegularFile(std::string_view source, std::string_view destination, int perms) {
  ASSIGN_OR_RETURN(File in, File::OpenRead(source));
  const stdfs::path to = support::PathFromUtf8(destination);
  RETURN_IF_ERROR(MakeDirs(to.parent_path()));
  ASSIGN_OR_RETURN(File out, File::Create(destination, perms, /*exclusive=*/false));
  std::vector<char> buf(kCopyChunk);
  for (;;) {
    ASSIGN_OR_RETURN(size_t n, in.Read(buf.data(), buf.size()));
    if (n == 0) break;
    // The result of this Close is ignored because the write error is the one to report.
    if (support::Status s = out.Write(std::string_view(buf.data(), n)); !s) {
      (void)out.Close();
      return support::Err(support::Wrap(s.error(), "write " + std::string(destination)));
    }
  }
  // Close is checked because a write may be reported as failed only at this point.
  RETURN_IF_ERROR(out.Close());
  // The mode is set again at the end, because a creation mode is subject to the umask on POSIX and
  // does not apply to a file that already existed.
  return Chmod(to, perms);
}

// On success the caller owns the returned directory. InstallPayload removes it if the helper can't
// be started; after a start the script deletes it. A failed copy leaves nothing for the caller to
// clean up.
support::Result<std::string> StagePayloadDir(std::string_view payload) {
  ASSIGN_OR_RETURN(std::string staging, support::fs::MakeTempDir("nodra-update-payload-"));
  if (support::Status s = CopyTree(payload, staging); !s) {
    RemoveAll(staging);
    return support::Err(s.error());
  }
  return staging;
}

// Checks come first, then the staging copy, then the helper start, and quit last, so a failure
// before quit leaves the program running with its files unchanged. Progress may be empty; quit is
// called without a test and must hold a function.
support::Status InstallPayload(const std::function<void()>& quit, const InstallOptions& options) {
  auto stage = [&](std::string_view s) {
    if (options.Progress) options.Progress(s);
  };
  ASSIGN_OR_RETURN(std::string payload, AbsolutePath(options.Payload));
  std::error_code ec;
  const stdfs::file_status st = stdfs::status(support::PathFromUtf8(payload), ec);
  if (ec || st.type() == stdfs::file_type::not_found)
    return support::Err(support::Errorf("update: stat {}: {}", payload,
                                        ec ? ec.message() : "No such file or directory"));
  if (!stdfs::is_directory(st)) return support::Err(NotPayload(payload + " is not a directory"));
  ASSIGN_OR_RETURN(std::string program, ProgramPath(), "update: locate the running program");
  // The program's folder becomes the install directory and its file name the one looked for in the
  // payload, so both are taken from an absolute path.
  ASSIGN_OR_RETURN(program, AbsolutePath(program));
  const stdfs::path program_path = support::PathFromUtf8(program);
  const std::string dir = support::PathToUtf8(program_path.parent_path());
  const std::string name = support::PathToUtf8(program_path.filename());
  // The payload must hold an entry with the running program's name at its top level, since the
  // helper starts that same path after the swap. For C:\app\kavri.exe this is kavri.exe directly
  // below the payload.
  if (!stdfs::exists(
          stdfs::symlink_status(support::PathFromUtf8(payload) / program_path.filename(), ec)))
    return support::Err(NotPayload("the payload does not hold " + name));

  stage("checking install directory");
  // Tested before staging, so a folder that can't be written to is reported without copying the
  // payload first.
  RETURN_IF_ERROR(CheckWritable(dir));
  stage("staging");
  ASSIGN_OR_RETURN(std::string staging, StagePayloadDir(payload), "update: staging the payload");
  stage("replacing");
  // The helper gets this process's id and waits for it to end, so it can be started while the
  // program's files are still in use.
  if (support::Status s = CurrentPayloadHelperStarter()(ProcessID(), staging, dir, program,
                                                        options.Version, options.Args);
      !s) {
    RemoveAll(staging);
    return support::Err(support::Wrap(s.error(), "update: start the update helper"));
  }
  // Called only once the helper is started; quitting earlier would leave nobody to replace the
  // files and start the program again.
  quit();
  return support::Ok();
}

support::Status StartPayloadHelper(int64_t pid, const std::string& staging,
                                   const std::string& program_dir, const std::string& program,
                                   const std::string& version,
                                   const std::vector<std::string>& args) {
  // The values travel inside the script's text and not as separate arguments, so the quoting is
  // done while the script is built.
  return StartPowerShell(PayloadHelperScript(pid, staging, program_dir, program, version, args));
}

// The script runs under Windows PowerShell 5.1. File operations go through
// .NET, whose paths are literal (the cmdlets' -Path would read [ ] as
// wildcards); the cmdlets used take -LiteralPath.
std::string PayloadHelperScript(int64_t pid, std::string_view staging, std::string_view program_dir,
                                std::string_view program, std::string_view version,
                                const std::vector<std::string>& args) {
  // "v1.4.0" becomes "1.4.0", the form written as DisplayVersion. A version of just "v" becomes
  // empty, and then the script leaves the registry alone.
  while (!version.empty() && (version.front() == 'v' || version.front() == 'V'))
    version.remove_prefix(1);
  // Without arguments the script sees a Count of 0 and calls Start-Process without -ArgumentList,
  // which does not accept an empty list.
  const std::string arguments = args.empty() ? "@()" : PowerShellArgumentList(args);
  std::string s;
  // Stop turns a cmdlet's ordinary errors into exceptions, so they reach the catch block that
  // rolls back. Calls marked SilentlyContinue are exempt.
  s += "$ErrorActionPreference = 'Stop'\n";
  // The script looks for this process once a second, 60 times at most. If it is still there, the
  // staging folder is deleted and the script exits with 1 before touching an installed file.
  s += fmt::format("$parentId = {}\n", pid);
  // The script makes this path absolute before listing files, because it cuts the prefix off by
  // length: with C:\s, the file C:\s\bin\a.dll gives bin\a.dll, which is then placed below
  // $installDir.
  s += fmt::format("$staging = {}\n", PowerShellLiteral(staging));
  // The backup folder lies inside this directory, so moving an old file there is normally a plain
  // rename. Folders starting with '.nodra-update-' are deleted before a new one is made, which
  // also clears a backup left by a rolled-back update; change that prefix in both places or in
  // neither.
  s += fmt::format("$installDir = {}\n", PowerShellLiteral(program_dir));
  // Two seconds after the start, a program that has exited with a code other than 0 counts as
  // failed: the old files come back and the old program is started. One still running, or ended
  // with 0, counts as updated.
  s += fmt::format("$program = {}\n", PowerShellLiteral(program));
  // Written to uninstall entries whose InstallLocation equals the install directory, ignoring case
  // and trailing backslashes. The size goes with it in KiB, rounded up, without the backup: 1025
  // bytes give 2. Errors here are swallowed, so they don't undo a working update.
  s += fmt::format("$version = {}\n", PowerShellLiteral(version));
  s += fmt::format("$arguments = {}\n", arguments);
  // A new file is first copied beside its target under a temporary name, so the slow copy is over
  // before the old file moves to the backup and the new one takes its name. The old file has to go
  // first, as File.Move here does not overwrite. $incoming and $created are filled before the step
  // they record, so Restore-Install also covers a step that failed halfway: it copies the backup
  // back, then deletes added and temporary files. Installed files that the payload lacks stay as
  // they are.
  s += R"ps(
$backup = [System.IO.Path]::Combine($installDir, '.nodra-update-' + [guid]::NewGuid().ToString('N'))
$created = New-Object System.Collections.Generic.List[string]
$incoming = New-Object System.Collections.Generic.List[string]

function Restore-Install {
  if ([System.IO.Directory]::Exists($backup)) {
    foreach ($file in @(Get-ChildItem -LiteralPath $backup -Recurse -Force -File -ErrorAction SilentlyContinue)) {
      try {
        $relative = $file.FullName.Substring($backup.Length).TrimStart('\')
        $target = [System.IO.Path]::Combine($installDir, $relative)
        [System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($target)) | Out-Null
        [System.IO.File]::Copy($file.FullName, $target, $true)
      } catch {}
    }
  }
  foreach ($relative in $created) {
    try { [System.IO.File]::Delete([System.IO.Path]::Combine($installDir, $relative)) } catch {}
  }
  foreach ($file in $incoming) {
    try { [System.IO.File]::Delete($file) } catch {}
  }
}

function Register-Install {
  if ($version -eq '') { return }
  try {
    $bytes = [int64]0
    $skip = $backup.TrimEnd('\') + '\'
    foreach ($file in @(Get-ChildItem -LiteralPath $installDir -Recurse -Force -File -ErrorAction SilentlyContinue)) {
      if (-not $file.FullName.StartsWith($skip, [System.StringComparison]::OrdinalIgnoreCase)) { $bytes += $file.Length }
    }
    $kib = [int64][math]::Ceiling($bytes / 1024)
    $location = $installDir.TrimEnd('\')
    foreach ($hive in @('HKCU:', 'HKLM:')) {
      foreach ($key in @(Get-ChildItem -LiteralPath ($hive + '\Software\Microsoft\Windows\CurrentVersion\Uninstall') -ErrorAction SilentlyContinue)) {
        try {
          $found = $key.GetValue('InstallLocation')
          if ($null -ne $found -and ([string]$found).TrimEnd('\') -ieq $location) {
            Set-ItemProperty -LiteralPath $key.PSPath -Name 'DisplayVersion' -Value $version
            Set-ItemProperty -LiteralPath $key.PSPath -Name 'EstimatedSize' -Value $kib -Type DWord
          }
        } catch {}
      }
    }
  } catch {}
}

function Discard-Staging {
  try { [System.IO.Directory]::Delete($staging, $true) } catch {}
}

function Start-Program {
  try {
    if ($arguments.Count -gt 0) { Start-Process -FilePath $program -ArgumentList $arguments } else { Start-Process -FilePath $program }
  } catch {}
}

$parentGone = $false
for ($i = 0; $i -lt 60; $i++) {
  if (-not (Get-Process -Id $parentId -ErrorAction SilentlyContinue)) { $parentGone = $true; break }
  Start-Sleep -Seconds 1
}
if (-not $parentGone) { Discard-Staging; exit 1 }

try {
  $staging = [System.IO.Path]::GetFullPath($staging)
  foreach ($old in @(Get-ChildItem -LiteralPath $installDir -Directory -Force -ErrorAction SilentlyContinue)) {
    if ($old.Name.StartsWith('.nodra-update-')) {
      try { [System.IO.Directory]::Delete($old.FullName, $true) } catch {}
    }
  }
  [System.IO.Directory]::CreateDirectory($backup) | Out-Null
  $backup = [System.IO.Path]::GetFullPath($backup)
  foreach ($file in @(Get-ChildItem -LiteralPath $staging -Recurse -Force -File)) {
    $relative = $file.FullName.Substring($staging.Length).TrimStart('\')
    $target = [System.IO.Path]::Combine($installDir, $relative)
    $folder = [System.IO.Path]::GetDirectoryName($target)
    $next = [System.IO.Path]::Combine($folder, '.nodra-update-incoming-' + [guid]::NewGuid().ToString('N') + '.tmp')
    $incoming.Add($next)
    [System.IO.Directory]::CreateDirectory($folder) | Out-Null
    [System.IO.File]::Copy($file.FullName, $next, $true)
    if ([System.IO.File]::Exists($target)) {
      $saved = [System.IO.Path]::Combine($backup, $relative)
      [System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($saved)) | Out-Null
      [System.IO.File]::Move($target, $saved)
    } else {
      $created.Add($relative)
    }
    [System.IO.File]::Move($next, $target)
  }
  if ($arguments.Count -gt 0) {
    $started = Start-Process -FilePath $program -ArgumentList $arguments -PassThru
  } else {
    $started = Start-Process -FilePath $program -PassThru
  }
  Start-Sleep -Seconds 2
  if ($started.HasExited -and $started.ExitCode -ne 0) {
    Restore-Install; Start-Program; Discard-Staging; exit 1
  }
  Register-Install
} catch {
  Restore-Install; Start-Program; Discard-Staging; exit 1
}

try { [System.IO.Directory]::Delete($backup, $true) } catch {}
Discard-Staging
exit 0
)ps";
  return s;
}

}  // namespace nodra::update
