# The scripted demo agent: plays a coding agent in one session worktree of the demo repository.
# It checks that it runs in the worktree it was given, writes its greeting into hello.go and a
# file of its own, rings the terminal bell and asks for the user's attention with a desktop
# notification. The twin of demo-agent.sh: same parameters, steps and texts.
#
#   powershell.exe -NoLogo -NoProfile -ExecutionPolicy Bypass -File demo-agent.ps1
#       -Worktree FOLDER -Variant A|B|notify-only [-WaitForSmokeAck]
#
# With -WaitForSmokeAck it ends once the self test has written its acknowledgement file
# (native-smoke-acks\<worktree name> two folders above the worktree), or fails after 15 s.
param(
  [Parameter(Mandatory = $true)][string]$Worktree,
  [Parameter(Mandatory = $true)][ValidateSet('A', 'B', 'notify-only')][string]$Variant,
  [switch]$WaitForSmokeAck
)
$ErrorActionPreference = 'Stop'

# 1. Only the demo repository: its last commit is the baseline. git's own complaints are not
# errors of the script; its exit code says whether it read the history.
$ErrorActionPreference = 'Continue'
$subject = & git -C $Worktree log -1 --format=%s 2>$null
$gitExit = $LASTEXITCODE
$ErrorActionPreference = 'Stop'
if ($gitExit -ne 0 -or $subject -ne 'Demo baseline') { throw 'Not a PELKO demo repository' }

# 2. The terminal must have started in the worktree: the paths are compared as text.
if ((Get-Location).Path -ne $Worktree) { throw 'Agent started in the wrong working directory' }

Write-Host "PELKO demo agent $Variant is working in $Worktree"
Start-Sleep -Seconds 2

if ($Variant -ne 'notify-only') {
  $utf8 = New-Object System.Text.UTF8Encoding($false)
  [System.IO.File]::WriteAllText((Join-Path $Worktree 'hello.go'), "package demo`n`nfunc Greeting() string {`n`treturn `"Hello from agent $Variant`"`n}`n", $utf8)
  [System.IO.File]::WriteAllText((Join-Path $Worktree "agent-$Variant.txt"), "A new file owned by this demo session.`n", $utf8)
}

# The bell, then the desktop notification (OSC 9).
[Console]::Write([char]7)
[Console]::Write([string][char]27 + "]9;Demo agent $Variant needs review" + [char]7)
Write-Host 'Done. Review this session in PELKO.'

if ($WaitForSmokeAck -and $Variant -ne 'notify-only') {
  # The acknowledgement path: the worktree's grandparent, native-smoke-acks, the worktree's name.
  $acks = Join-Path (Split-Path -Parent (Split-Path -Parent $Worktree)) 'native-smoke-acks'
  $ack = Join-Path $acks (Split-Path -Leaf $Worktree)
  $deadline = [DateTime]::UtcNow.AddSeconds(15)
  # Only a regular file is the signal; a folder there is not.
  while (-not (Test-Path -LiteralPath $ack -PathType Leaf)) {
    if ([DateTime]::UtcNow -ge $deadline) { throw 'Native smoke diff acknowledgement timed out' }
    Start-Sleep -Milliseconds 20
  }
  exit 0
}
Start-Sleep -Seconds 3
exit 0
