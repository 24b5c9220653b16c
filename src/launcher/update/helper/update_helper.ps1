# Tarvo Launcher update helper, written by the launcher for one update.
# Everything below is fixed; the launcher puts only the block of values (all
# of them PowerShell literals) in place of the marker line.
$ErrorActionPreference = 'Stop'
# @HELPER_VALUES@

function Get-Stamp { (Get-Date).ToString('yyyy-MM-dd HH:mm:ss') }

function Write-HelperLog([string]$Message) {
  $line = '[' + (Get-Stamp) + '] [update_helper] ' + $Message + [Environment]::NewLine
  [System.IO.File]::AppendAllText($LogPath, $line, (New-Object System.Text.UTF8Encoding($false)))
}

function Write-State([string]$Status, [string]$Phase, [string]$Message) {
  $state = [ordered]@{
    timestamp = (Get-Stamp); status = $Status; phase = $Phase; message = $Message
    source_version = $SourceVersion; target_version = $TargetVersion
  }
  $side = $StatePath + '.tmp'
  [System.IO.File]::WriteAllText($side, ($state | ConvertTo-Json), (New-Object System.Text.UTF8Encoding($true)))
  if ([System.IO.File]::Exists($StatePath)) {
    [System.IO.File]::Replace($side, $StatePath, [NullString]::Value)
  } else {
    [System.IO.File]::Move($side, $StatePath)
  }
}

[void][System.IO.Directory]::CreateDirectory($StateDir)
Write-State 'running' 'waiting_for_exit' $MsgWaiting

$released = $false
for ($attempt = 0; $attempt -lt $WaitAttempts; $attempt++) {
  try {
    $handle = [System.IO.File]::Open($ExePath, 'Open', 'ReadWrite', 'None')
    $handle.Close()
    $released = $true
    break
  } catch {
    Start-Sleep -Milliseconds $WaitIntervalMs
  }
}

try {
  if (-not $released) { throw $MsgLocked }
  Write-HelperLog $LogCopyStart
  Write-State 'running' 'copying' $MsgCopying
  foreach ($relative in $Folders) {
    [void][System.IO.Directory]::CreateDirectory((Join-Path $DestinationPath $relative))
  }
  foreach ($relative in $Files) {
    $from = Join-Path $SourcePath $relative
    $to = Join-Path $DestinationPath $relative
    [void][System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($to))
    $copied = $false
    $reason = 'unknown copy failure'
    for ($n = 1; $n -le $CopyAttempts; $n++) {
      try {
        [System.IO.File]::Copy($from, $to, $true)
        $copied = $true
        break
      } catch {
        if ($_.Exception.Message) { $reason = $_.Exception.Message }
        if ($n -lt $CopyAttempts) { Start-Sleep -Milliseconds $CopyIntervalMs }
      }
    }
    if (-not $copied) { throw ("Nepodarilo se zkopirovat soubor do '" + $to + "': " + $reason) }
  }
  Write-HelperLog $LogCopyDone
  if ($TargetChannel -eq 'legacy' -and [System.IO.File]::Exists($DataRootPointer)) {
    Write-HelperLog $LogLegacy
    [System.IO.File]::Delete($DataRootPointer)
  }
  Write-State 'running' 'restarting' $MsgRestarting
  Start-Sleep -Milliseconds 200
  # Success goes down before the start, so that the restarted launcher reads
  # it; a start that fails replaces it with the failure.
  Write-State 'success' 'completed' $MsgCompleted
  $start = New-Object System.Diagnostics.ProcessStartInfo
  $start.FileName = $ExePath
  $start.WorkingDirectory = $DestinationPath
  $start.UseShellExecute = $true
  $process = [System.Diagnostics.Process]::Start($start)
  if ($null -eq $process) { throw $MsgStartFailed }
  Write-HelperLog ('Updated launcher started with PID ' + $process.Id + '.')
} catch {
  $message = $_.Exception.Message
  Write-HelperLog ('ERROR: ' + $message)
  Write-State 'error' 'failed' $message
  exit 1
}
