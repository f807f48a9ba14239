#!/usr/bin/env bash
# The 32-bit Windows stage: every program built for 32-bit Windows, its tests run under Wine
# (see ../windows-stage.sh), the installer among them.
set -euo pipefail
exec bash "$(dirname "$0")/../windows-stage.sh" win32
