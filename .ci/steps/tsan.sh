#!/usr/bin/env bash
# The threaded code under ThreadSanitizer: builds the tsan preset (a Debug build, so that the
# slot protocol's checks are on too) and runs the tests that drive more than one thread: the
# thread group, the translation by blocks on one thread and on several, the dictionary's load
# with its reading thread, the compilation's copy of the entries on several threads, and the
# replays of the blocks' and the dictionary's fuzz inputs. Any report of a data race, a lock
# order inversion or a thread leak fails the stage (halt_on_error, set by the test preset).
# Takes a few minutes, most of it the build.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec </dev/null

. .ci/lib/setup.sh

tests='^(ThreadGroup|Blocks|LoadDictionary|SortedEntries)\.|^Scanner\.CompiledWithThreads|^fuzz_(blocks|dictionary)_replay$'
targets=(wmill_test fuzz_blocks_replay fuzz_dictionary_replay)

log "configuring and building the tsan preset (${targets[*]})"
cmake --preset tsan
timeout 1800 cmake --build --preset tsan --target "${targets[@]}"

log "the threaded tests under ThreadSanitizer"
ctest --preset tsan -R "$tests" --no-tests=error -j "$(nproc)"
