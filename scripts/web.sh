#!/usr/bin/env bash
# Builds the naming utility as a web page and serves it.
#
#   scripts/web.sh           builds, then serves the page at
#                            http://127.0.0.1:8080/ (PORT=N to change), with
#                            the headers a host of our own would send
#   scripts/web.sh --build   only builds, into build-web/site/: static files
#                            with relative links for any static host
#
# The console and the dialogue are compiled unchanged with Debian's
# Emscripten beside the web front end (platform/web/); the page itself is
# platform/web/site/. Each build is made in a folder of its own, its files
# named by their content, and then takes the place of build-web/site/ at
# once (platform/web/publish.py): a server of that folder, and a page
# loading from it, never see half of one build and half of another.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=serve
case "${1:-}" in
  --build) mode=build ;;
  "") ;;
  *) echo "usage: scripts/web.sh [--build]" >&2; exit 2 ;;
esac

"$root/scripts/ensure-packages.sh" emscripten nodejs python3
port=${PORT:-8080}
# A port in use is told before the build, not after it.
[ $mode = build ] || python3 "$root/platform/web/serve.py" --check --port "$port"

# Debian's Emscripten runs its tools under the system's node, which finds
# Emscripten's own modules only here.
export NODE_PATH=/usr/share/nodejs
# Emscripten keeps its cache of built system libraries in a folder of its
# own; the first build fills it (a minute or two).
site="$root/build-web/site"
objects="$root/build-web/objects"
mkdir -p "$objects"
staged=$(mktemp -d "$root/build-web/site.new.XXXXXX")
trap 'rm -rf "$staged"' EXIT

# The layers first, as the desktop's build checks them.
python3 "$root/tools/check_layers.py" "$root"

# One thread: the console's threads are coroutines on the page's
# (platform/web/web_coroutines.cpp), so the page needs no shared memory.
cxxflags=(-std=c++20 -O2 -I"$root" -Wall -Wextra)
sources=("$root"/rules/*.cpp "$root"/console/*/*.cpp "$root"/dialogue/*.cpp
         "$root"/platform/web/*.cpp)

# One object per source, rebuilt when the source or any header changed.
newest_header=$(find "$root/rules" "$root/console" "$root/dialogue" "$root/platform" -name '*.h' \
  -printf '%T@\n' | sort -n | tail -1)
object_files=()
for source in "${sources[@]}"; do
  relative=${source#"$root"/}
  object="$objects/${relative//\//_}.o"
  object_files+=("$object")
  if [ ! -f "$object" ] || [ "$source" -nt "$object" ] ||
     [ "$(stat -c %Y "$object")" -lt "${newest_header%.*}" ]; then
    echo "em++ $relative"
    nice em++ "${cxxflags[@]}" -c "$source" -o "$object"
  fi
done

# The wasm goes inside tarnvox.js and compiles as the script runs: a fetch
# of a file of its own, even a preloaded one, took 3-6 ms more to reach the
# page than the whole compile. ASYNCIFY makes the coroutines' switches
# (emscripten_fiber_swap, the only import that unwinds): it instruments the
# functions that can reach one, indirect calls included (a thread's body and
# the program the console runs are called through pointers; taking indirect
# calls to reach no switch saved 8 KiB gzip but resumed such a caller from
# its start). The C and C++ libraries' own functions are left out: none of
# them calls back into the console, so none is ever on a coroutine's stack
# at a switch (their indirect calls are the streams' and the exceptions').
linkflags=(
  -O2
  --js-library "$root/platform/web/library.js"
  -sENVIRONMENT=web
  -sSINGLE_FILE
  -sWASM_ASYNC_COMPILATION=0
  -sINITIAL_MEMORY=16MB
  -sTOTAL_STACK=256KB
  -sASYNCIFY
  -sASYNCIFY_IMPORTS=emscripten_fiber_swap
  "-sASYNCIFY_REMOVE=std::*,__cxxabiv1::*,printf_core,fmt_fp,pop_arg,out,pad,fflush"
  -sDYNAMIC_EXECUTION=0
  -sEXPORTED_FUNCTIONS=_main,_webAnimationFrame,_webKeyDown,_webKeyUp,_webLockStates,_webRunReady,_webWaitTimedOut,_webWakeWord
  -sEXPORTED_RUNTIME_METHODS=ccall
)
echo "link tarnvox.js"
nice em++ "${object_files[@]}" "${linkflags[@]}" -o "$staged/tarnvox.js"
cp "$root"/platform/web/site/* "$staged/"
cp "$root/data/tarnvox-naming.svg" "$staged/icon.svg"
python3 "$root/platform/web/publish.py" "$staged" "$site"
trap - EXIT

[ $mode = build ] && exit 0
exec python3 "$root/platform/web/serve.py" --port "$port" "$site"
