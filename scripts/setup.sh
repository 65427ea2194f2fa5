#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12: the Debian packages that are
# missing, then the pinned npm data packages. Safe to run again; it skips what is in place.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain
  g++ cmake ninja-build ccache pkg-config git
  # the starter sites' Makefile
  make
  # the fuzz targets: clang with its sanitizer and libFuzzer runtimes
  clang-14 libclang-rt-14-dev
  # libraries
  libfmt-dev nlohmann-json3-dev libicu-dev libonig-dev zlib1g-dev libzstd-dev
  # the YAML of imported Hugo sites
  libyaml-dev
  # image codecs and colour management
  libjpeg62-turbo-dev libpng-dev libwebp-dev libgif-dev liblcms2-dev libavif-dev libaom-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3 python3-jinja2 cmark-gfm
  libvips-tools hyperfine
  # the preview and the example sites in a real browser; the example sites' HTML checked
  chromium chromium-driver python3-selenium tidy
  # Chinese, Japanese and Korean letters for the example sites' pages in those scripts
  fonts-noto-cjk
  # the completion test checks the syntax of the zsh script
  zsh
  # builds the Hugo fixture sites whose addresses the importer must match
  hugo
  # the language detector's fallback fingerprints, and groff for its measuring corpus
  libexttextcat-data groff-base
)
# Translated text that the language detector learns from at build time and is measured on.
mapfile -t text_packages < <(sed 's/#.*//; s/learning-only://; s/\[[^]]*\]//g' lib/langdetect/text-packages.txt | tr -s ' \t' '\n' | sed '/^$/d')
packages+=("${text_packages[@]}")
# npm may come with a nodejs of another origin; ask Debian for it only when it is missing.
command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The lock file pins the data packages; reinstall only when it changed since the last install.
if ! cmp -s package-lock.json node_modules/.qel-installed-lock 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.qel-installed-lock
fi
