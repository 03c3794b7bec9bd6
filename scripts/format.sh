#!/usr/bin/env bash
# Formats every C++ source of the project with its .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -co --exclude-standard -- '*.cpp' '*.h' '*.h.in' | xargs clang-format -i
