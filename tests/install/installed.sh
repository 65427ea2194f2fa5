#!/usr/bin/env bash
# qel installed under a fresh prefix as the README shows: the program on PATH prints the version
# just built, its completion scripts are where bash-completion and zsh look, and `make` builds a
# new starter site. Usage: installed.sh BUILD_DIR VERSION. Exits 77 (skipped) without make.
set -euo pipefail
build=$1 version=$2
command -v make >/dev/null || { echo "SKIPPED: make is not installed"; exit 77; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
export PATH="$prefix/bin:/usr/bin:/bin"

shown=$(qel --version)
[ "$shown" = "qel $version" ] || { echo "qel --version printed '$shown'"; exit 1; }

bash_script=$prefix/share/bash-completion/completions/qel
registered=$(bash --norc -c "source '$bash_script' && complete -p qel")
[ "$registered" = "complete -o filenames -F _qel qel" ] || { echo "the bash script registers '$registered'"; exit 1; }
zsh_script=$prefix/share/zsh/site-functions/_qel
head -n 1 "$zsh_script" | grep -qx '#compdef qel' || { echo "$zsh_script is not a zsh completion function"; exit 1; }

cd "$prefix"
qel init site --hints off >/dev/null
cd site
make >/dev/null 2>&1 || { echo "make failed in a new starter:"; make; exit 1; }
[ -f public/index.html ] || { echo "make built no public/index.html"; exit 1; }
echo "installed: qel $version on PATH, completion scripts in place, make builds a new starter"
