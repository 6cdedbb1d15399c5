#!/usr/bin/env bash
# Installs the FHIR schema validator that station-db's FHIR export test runs:
# the npm packages pinned by tests/fhir/package-lock.json, into
# .state/fhir-validator/. Idempotent: does nothing when that folder was
# installed from the same lock. Installs Debian's npm only when npm is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

source_dir=tests/fhir
target=.state/fhir-validator
stamp="$target/.installed-lock"

if [ -f "$stamp" ] && [ -d "$target/node_modules" ] && cmp -s "$source_dir/package-lock.json" "$stamp"; then
  exit 0
fi

if ! command -v npm >/dev/null 2>&1; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "install_fhir_validator - installing npm"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm
fi

echo "install_fhir_validator - installing the packages of $source_dir/package-lock.json into $target"
mkdir -p "$target"
rm -f "$stamp"
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$target/"
(cd "$target" && npm ci --no-audit --no-fund --loglevel=error)
cp "$source_dir/package-lock.json" "$stamp"
