#!/usr/bin/env bash
# The benchmark on a few MiB, run once: keeps the harness, its data generation and the
# agreement of every peer's output with ours from rotting. Its figures mean little.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash bench/run.sh --smoke
