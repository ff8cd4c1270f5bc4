/*
 * Writes a shell script that plays the separator in tests and reads back the log the script
 * leaves. A test writes the script, has it run with the STAND_IN_ variables set, then passes the
 * log file to read_lines.
 */
#include "tests/support/stem_separator.h"

#include <sys/stat.h>

#include <fstream>

namespace testsupport {
namespace {

// Arguments are logged before they are parsed, so a rejected call still leaves its "run" lines,
// while "done" appears only after the stems are written. The sleep comes before the forced exit
// status, so the two can be combined. Input "a.b.wav" gives the folder name "a.b".
constexpr const char* kScript = R"SH(#!/bin/sh
log="${STAND_IN_LOG:-/dev/null}"
if [ "$1" = "--help" ]; then
  echo help >> "$log"
  echo "usage: demucs [options] tracks"
  exit "${STAND_IN_HELP_STATUS:-0}"
fi
{
  echo run
  for a in "$@"; do echo "arg $a"; done
  echo "nice $(nice)"
  for v in OMP_NUM_THREADS MKL_NUM_THREADS OPENBLAS_NUM_THREADS NUMEXPR_NUM_THREADS SSL_CERT_FILE; do
    eval "echo \"env $v=\${$v-unset}\""
  done
} >> "$log"
two=""; out=""; input=""
while [ $# -gt 0 ]; do
  case "$1" in
    --two-stems=*) two="${1#--two-stems=}" ;;
    --out) shift; out="$1" ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) input="$1" ;;
  esac
  shift
done
[ -f "$input" ] || { echo "cannot read $input" >&2; exit 1; }
[ -n "$STAND_IN_SLEEP" ] && sleep "$STAND_IN_SLEEP"
[ -n "$STAND_IN_STATUS" ] && exit "$STAND_IN_STATUS"
base=$(basename "$input")
name="${STAND_IN_NAME:-${base%.*}}"
dir="$out/htdemucs/$name"
mkdir -p "$dir" || exit 1
if [ -n "$two" ]; then stems="$two no_$two"; else stems="drums bass vocals other"; fi
for s in $stems; do
  [ "$s" = "$STAND_IN_SKIP" ] && continue
  if [ -n "$STAND_IN_STEMS" ]; then
    cp "$STAND_IN_STEMS/$name/$s.wav" "$dir/$s.wav" || exit 1
  else
    printf '%s of %s\n' "$s" "$base" > "$dir/$s.wav"
  fi
done
echo done >> "$log"
)SH";

}  // namespace

std::filesystem::path write_stand_in_separator(const std::filesystem::path& folder) {
  const auto path = folder / "demucs";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before it is made executable.
  std::ofstream(path) << kScript;
  ::chmod(path.c_str(), 0755);
  return path;
}

std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace testsupport
