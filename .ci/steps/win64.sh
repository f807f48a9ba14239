#!/usr/bin/env bash
# The 64-bit Windows stage: every program built for 64-bit Windows, its tests run under Wine
# in a 64-bit prefix (see ../windows-stage.sh), the installer among them.
set -euo pipefail
exec bash "$(dirname "$0")/../windows-stage.sh" win64
