$ErrorActionPreference = 'Stop'
$parentId = 4242
$staging = 'C:\Temp\nodra-update-payload-1'
$installDir = 'C:\Users\O’’Brien\Kavri'
$program = 'C:\Users\O’’Brien\Kavri\kavri.exe'
$version = '1.4.0'
$arguments = @('--updated','"a b"')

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
