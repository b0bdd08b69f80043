#!/usr/bin/env bash
# scripts/run in a copy of the repository whose cmake is a stand-in: it says "Building Keepsake…" when the build has
# work (the first time, after a source changed) and otherwise prints only the program's own output.
# Argument: the path of scripts/run.
set -euo pipefail
run_script="$1"
repo="$(mktemp -d)"
trap 'rm -rf "$repo"' EXIT
mkdir -p "$repo/scripts" "$repo/bin"
cp "$run_script" "$repo/scripts/run"
printf '#!/bin/sh\nexit 0\n' >"$repo/scripts/setup" && chmod +x "$repo/scripts/setup"
echo '{}' >"$repo/CMakePresets.json"
touch -d '2020-01-01' "$repo/CMakePresets.json"
echo 'int main() {}' >"$repo/main.cpp"
touch -d '2020-01-01' "$repo/main.cpp"

# The stand-in: configuring writes the build files; a build re-checks the globbed folders as the real one does, then
# has nothing to do while the program is as new as main.cpp, else writes a program that prints its arguments.
cat >"$repo/bin/cmake" <<'EOF'
#!/usr/bin/env bash
b=build/release
case "$*" in
"--preset release")
    mkdir -p "$b" && touch "$b/build.ninja" "$b/CMakeCache.txt" && echo "configured" ;;
"--build --preset release "*"--target keepsake")
    echo "[0/2] Re-checking globbed directories..."
    if [ -x "$b/app/keepsake" ] && [ ! main.cpp -nt "$b/app/keepsake" ]; then
        echo "ninja: no work to do."
    else
        echo "[1/2] Building CXX object main.cpp.o"
        mkdir -p "$b/app" && printf '#!/bin/sh\necho "program $*"\n' >"$b/app/keepsake" && chmod +x "$b/app/keepsake"
        touch -r main.cpp "$b/app/keepsake" # as new as the source it was built from
        echo "[2/2] Linking CXX executable app/keepsake"
    fi ;;
*)
    echo "unexpected cmake $*" >&2 && exit 2 ;;
esac
EOF
chmod +x "$repo/bin/cmake"

failures=0
expect() {
    local name="$1" expected="$2" actual
    actual="$(PATH="$repo/bin:$PATH" "$repo/scripts/run" --init 2>&1)"
    if [ "$actual" != "$expected" ]; then
        echo "$name: expected [$expected], got [$actual]"
        failures=$((failures + 1))
    fi
}

expect "first run" "$(printf 'Building Keepsake (first time takes a few minutes)…\nprogram --init')"
expect "nothing to build" "program --init"
touch -d "@$(($(date +%s) + 60))" "$repo/main.cpp"
expect "a source changed" "$(printf 'Building Keepsake…\nprogram --init')"
expect "nothing to build again" "program --init"
[ -f "$repo/build/release/build.log" ] || { echo "no build log" && failures=$((failures + 1)); }

[ "$failures" -eq 0 ]
