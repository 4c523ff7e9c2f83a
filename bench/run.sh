#!/usr/bin/env bash
# The benchmarks of `make bench`: the microbenchmarks of the replacement,
# then whole-process runs of makeproject side by side with the tool a user
# would otherwise reach for, each case run a few times in alternation:
#   1. a large template of project-file lines rewritten, against GNU sed
#      doing the same substitutions on the same file;
#   2. one long line full of placeholders, against sed;
#   3. a standalone project whose package holds many shared source files,
#      against cp -r of the same folders;
#   4. the peak memory of each run (GNU time -v), and makeproject's peak for
#      a small and a large input and for a 1 GB template and a 100 MB line
#      (one run each, their outputs checked against sed's), which shows that
#      it follows neither the file nor its longest line;
#   5. standalone projects of the sample package's own shared files, of
#      2,000, 20,000 and 100,000 files of 4 KB and of 200 files of 1 MB, on
#      the scratch disk and on a tmpfs (mounted in the scratch folder, as
#      root only; skipped with the reason otherwise), each made by
#      makeproject with its default pool and with one copying thread, side
#      by side with the limit copier (limit_copy.cc: the least work that
#      copies the same folders under the same rules, hashes and answers
#      file included) with its default threads and with one, with and
#      without its hashes, and with cp -r. Each case prints makeproject's
#      time against the limit's and cp's, the cost a file and peak memory
#      (BENCH_CASES=copies runs only these);
#   6. an update of the standalone project of 20,000 files of 4 KB with
#      nothing changed (makeproject --update), against the run that made it
#      (BENCH_CASES=update runs only this).
# Every input is generated in a scratch folder that is removed at the end;
# the outputs of the contenders are compared, so all did the same work.
# Times are wall-clock medians with warm caches; a ratio below 1 means that
# makeproject was faster. Nothing here is a pass/fail timing.
#
# usage: run.sh <makeproject> <rewrite_bench> <bench_inputs> <limit_copy> <timed_run>
#               <sample package>
# Sizes and counts can be changed through the environment (defaults below).
# BENCH_CPUS (a list for taskset, such as 0,1) runs everything pinned to
# those processors, as on a machine that has only them.
set -euo pipefail

if [ $# -ne 6 ]; then
  echo "usage: $0 <makeproject> <rewrite_bench> <bench_inputs> <limit_copy> <timed_run>" \
    "<sample package>" >&2
  exit 2
fi
if [ -n "${BENCH_CPUS:-}" ]; then
  exec env BENCH_CPUS= BENCH_PINNED="$BENCH_CPUS" taskset -c "$BENCH_CPUS" "$0" "$@"
fi
makeproject=$(realpath "$1")
rewrite_bench=$(realpath "$2")
bench_inputs=$(realpath "$3")
limit_copy=$(realpath "$4")
timed_run=$(realpath "$5")
sample=$(realpath "$6")
machine="$(nproc) of $(getconf _NPROCESSORS_ONLN) processors"
if [ -n "${BENCH_PINNED:-}" ]; then machine+=" (pinned to $BENCH_PINNED)"; fi

runs=${BENCH_RUNS:-7}
template_mb=${BENCH_TEMPLATE_MB:-200}
line_mb=${BENCH_LINE_MB:-20}
memory_template_mb=${BENCH_MEMORY_TEMPLATE_MB:-1024}
memory_line_mb=${BENCH_MEMORY_LINE_MB:-100}
source_files=${BENCH_SOURCE_FILES:-10000}
sources_mb=${BENCH_SOURCES_MB:-200}
micro_time=${BENCH_MICRO_TIME:-0.2}  # 0 leaves the microbenchmarks out
copy_runs=${BENCH_COPY_RUNS:-5}
huge_files=${BENCH_COPY_HUGE_FILES:-100000}  # 0 leaves the largest copy case out
limit_threads=${BENCH_LIMIT_THREADS:-$(nproc)}  # the limit copier's pool
cases=${BENCH_CASES:-all}  # "copies": only the copies of part 5; "update": only part 6

gnu_time=/usr/bin/time
if [ ! -x "$gnu_time" ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time
  else
    echo "GNU time is missing: install the package 'time' (it provides $gnu_time)" >&2
    exit 1
  fi
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/makeproject-bench-XXXXXX")
tmpfs_mounted=no
cleanup() {
  if [ "$tmpfs_mounted" = yes ]; then umount "$scratch/tmpfs" || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
case $scratch in
  *[[:space:]]*)  # the standalone path is typed as one answer word
    echo "the scratch folder $scratch holds a blank: set TMPDIR to a path without one" >&2
    exit 1 ;;
esac
export LC_ALL=C  # sed's fastest mode; every input is ASCII

linker=QNVxxR256_flash.icf  # what the rewrite puts in for _linker_ (kDevice256k)
project=benchproj
table="$scratch/table.md"

if [ "$micro_time" != 0 ] && [ "$cases" = all ]; then
  echo "== Microbenchmarks"
  TMPDIR="$scratch" "$rewrite_bench" --benchmark_min_time="$micro_time"
  echo
fi

# measure <dir> <stdin> <stdout> <command...>: runs the command in <dir>
# with its standard streams redirected; sets $elapsed_ms, $cpu_ms (user and
# system time) and $peak_kb.
measure() {
  local dir=$1 input=$2 output=$3
  shift 3
  local start end
  start=$(date +%s%N)
  if ! (cd "$dir" && "$gnu_time" -v -o "$scratch/time.txt" "$@" <"$input" >"$output" \
        2>"$scratch/stderr.txt"); then
    echo "failed: $*" >&2
    cat "$scratch/stderr.txt" "$scratch/time.txt" >&2
    exit 1
  fi
  end=$(date +%s%N)
  elapsed_ms=$(( (end - start) / 1000000 ))
  peak_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time.txt")
  cpu_ms=$(awk -F': ' '/(User|System) time \(seconds\)/ { t += $2 }
                       END { printf "%d", t * 1000 }' "$scratch/time.txt")
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { awk -v ms="$1" 'BEGIN { printf "%.3f s", ms / 1000 }'; }
megabytes() { awk -v kb="$1" 'BEGIN { printf "%.1f MB", kb / 1024 }'; }

# compare <case> <other tool>: runs prepare_a/run_a (makeproject) and
# prepare_b/run_b (the other tool) $runs times each, alternating which goes
# first, then prints and records the medians and their ratio.
compare() {
  local name=$1 other=$2 i
  local -a times_a=() times_b=() peaks_a=() peaks_b=() cpus_a=() cpus_b=()
  for ((i = 0; i < runs; i++)); do
    local order="a b"
    if ((i % 2 == 1)); then order="b a"; fi
    for who in $order; do
      "prepare_$who"
      # Every run starts with the disk written back: what the previous one
      # left dirty is not charged to the next.
      sync
      "run_$who"
      if [ "$who" = a ]; then times_a+=("$elapsed_ms"); peaks_a+=("$peak_kb"); cpus_a+=("$cpu_ms")
      else times_b+=("$elapsed_ms"); peaks_b+=("$peak_kb"); cpus_b+=("$cpu_ms"); fi
    done
  done
  local ta tb pa pb ca cb ratio
  ta=$(median "${times_a[@]}")
  tb=$(median "${times_b[@]}")
  ca=$(median "${cpus_a[@]}")
  cb=$(median "${cpus_b[@]}")
  pa=$(median "${peaks_a[@]}")
  pb=$(median "${peaks_b[@]}")
  ratio=$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%-44s makeproject %s, %s %s, ratio %s; peak RSS %s against %s\n' "$name" \
    "$(seconds "$ta")" "$other" "$(seconds "$tb")" "$ratio" "$(megabytes "$pa")" \
    "$(megabytes "$pb")"
  echo "    each run in ms: makeproject ${times_a[*]}; $other ${times_b[*]}"
  echo "    CPU time (user + system), medians: makeproject $(seconds "$ca"), $other $(seconds "$cb")"
  printf '| %s | %s | %s %s | %s | %s / %s | %s | %s |\n' "$name" "$(seconds "$ta")" "$other" \
    "$(seconds "$tb")" "$ratio" "$(seconds "$ca")" "$(seconds "$cb")" "$(megabytes "$pa")" \
    "$(megabytes "$pb")" >>"$table"
}

# A scratch copy of the sample package with the IAR EWARM template folder
# alone, so that it is number 1 of the menu.
make_package() {
  local root=$1
  mkdir -p "$root"
  cp -R "$sample" "$root/package"
  local folder
  for folder in "$root/package/build"/*/; do
    [ "$(basename "$folder")" = iar ] || rm -rf "$folder"
  done
}

echo "== Whole-process runs ($runs of each, alternating; medians)"
: >"$table"
if [ "$cases" = all ]; then
# --- 1 and 2: the rewrite against sed -----------------------------------------

rewrite_root="$scratch/rewrite"
make_package "$rewrite_root"
build="$rewrite_root/package/build"
ewp="$build/iar/project.ewp"
made="$build/iar/projects/$project/project.ewp"
sed_out="$rewrite_root/sed.out"
printf '1\n1\n1\n%s\n' "$project" >"$scratch/in_package.txt"

prepare_a() { rm -rf "$build/iar/projects" "$rewrite_root/package/src/projects"; }
run_a() { measure "$build" "$scratch/in_package.txt" /dev/null "$makeproject"; }
prepare_b() { rm -f "$sed_out"; }
run_b() {
  measure "$rewrite_root" "$ewp" "$sed_out" \
    sed -e "s/_template_/$project/g" -e "s/_linker_/$linker/g"
}

# Both contenders must have written the same bytes.
same_output() {
  if ! cmp -s "$made" "$sed_out"; then
    echo "makeproject and sed wrote different files for $1" >&2
    exit 1
  fi
}

# Peak memory of one makeproject run on the template now in place.
peak_of_one_run() {
  prepare_a
  run_a
  echo "$peak_kb"
}


"$bench_inputs" template "$ewp" 2
small_template_peak=$(peak_of_one_run)
"$bench_inputs" template "$ewp" "$template_mb"
compare "rewrite, $template_mb MB of template lines" sed
same_output "the template lines"
large_template_peak=$(peak_of_one_run)

"$bench_inputs" long-line "$ewp" 2
small_line_peak=$(peak_of_one_run)
"$bench_inputs" long-line "$ewp" "$line_mb"
compare "rewrite, one line of $line_mb MB" sed
same_output "the long line"
large_line_peak=$(peak_of_one_run)

# The largest inputs, one run each: the peak and the time, the output
# checked against sed's without keeping a second copy.
huge_run() {
  prepare_a
  run_a
  huge_peak=$peak_kb
  huge_ms=$elapsed_ms
  if ! sed -e "s/_template_/$project/g" -e "s/_linker_/$linker/g" "$ewp" | cmp -s - "$made"; then
    echo "makeproject and sed wrote different files for $1" >&2
    exit 1
  fi
  rm -f "$ewp" "$made"
}
"$bench_inputs" template "$ewp" "$memory_template_mb"
huge_run "$memory_template_mb MB of template lines"
huge_template_peak=$huge_peak
huge_template_ms=$huge_ms
"$bench_inputs" long-line "$ewp" "$memory_line_mb"
huge_run "one line of $memory_line_mb MB"
huge_line_peak=$huge_peak
huge_line_ms=$huge_ms
rm -rf "$rewrite_root"

# --- 3: a standalone project against cp -r -------------------------------------

tree_root="$scratch/tree"
make_package "$tree_root"
src="$tree_root/package/src"
rm -rf "$src/common" "$src/drivers" "$src/quorlink"
"$bench_inputs" sources "$src" "$source_files" "$sources_mb"
standalone="$tree_root/made/proj"
copied="$tree_root/copied"
printf '1\n1\n2\n%s\n%s\n' "$standalone" "$project" >"$scratch/standalone.txt"

prepare_a() { rm -rf "$tree_root/made"; }
run_a() {
  measure "$tree_root/package/build" "$scratch/standalone.txt" /dev/null "$makeproject"
}
prepare_b() { rm -rf "$copied"; }
run_b() {
  measure "$src" /dev/null /dev/null sh -c 'mkdir -p "$1/src/toolchain" &&
    cp -r common drivers quorlink "$1/src/" && cp -r toolchain/iar "$1/src/toolchain/"' \
    sh "$copied"
}

compare "standalone project, $source_files files, $sources_mb MB" "cp -r"
for folder in common drivers quorlink toolchain/iar; do
  if ! diff -r "$standalone/src/$folder" "$copied/src/$folder" >/dev/null; then
    echo "makeproject and cp -r copied different trees for $folder" >&2
    exit 1
  fi
done
rm -rf "$tree_root"
fi

# --- 5: standalone copies: makeproject beside the limit copier and cp -r ---------

copy_table="$scratch/copy_table.md"
: >"$copy_table"

# timed <folder> <input> <output> <command...>: one run through timed_run;
# sets $elapsed_us, $cpu_us and $peak_kb.
timed() {
  local dir=$1 input=$2 output=$3
  shift 3
  if ! "$timed_run" "$scratch/timed.txt" "$dir" "$input" "$output" "$scratch/stderr.txt" "$@"; then
    echo "failed: $*" >&2
    cat "$scratch/stderr.txt" >&2
    exit 1
  fi
  read -r elapsed_us cpu_us peak_kb <"$scratch/timed.txt"
}

ms() { awk -v us="$1" 'BEGIN { printf (us < 100000 ? "%.1f ms" : "%.0f ms"), us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
per_file() { awk -v us="$1" -v n="$2" 'BEGIN { printf "%.1f", us / n }'; }

# The shared folders of a standalone project, below src, as cp -r and the
# limit copier copy them.
shared_folders=(common drivers quorlink toolchain/iar)

# Each contender of a copy case: makeproject with its default pool and with
# one thread, the limit copier with as many threads as CPUs and with one,
# each also without the hashes, and cp -r.
contenders=(pool one limit limit1 bare bare1 cp)

# run_contender <who> <case root> <source folder>: one timed run, the
# contender's tree made in <case root>/<who>.
run_contender() {
  local who=$1 root=$2 src=$3 out="$2/$1" folder
  local -a threads=() hashes=() pairs=()
  case $who in
    pool)
      printf '1\n1\n2\n%s\n%s\n' "$out" "$project" >"$root/answers.txt"
      timed "$root/package/build" "$root/answers.txt" /dev/null "$makeproject" ;;
    one)
      # Set for the run alone, without an env process, whose start would
      # be charged to it (half a millisecond here).
      printf '1\n1\n2\n%s\n%s\n' "$out" "$project" >"$root/answers.txt"
      MAKEPROJECT_COPY_THREADS=1 timed "$root/package/build" "$root/answers.txt" /dev/null \
        "$makeproject" ;;
    limit* | bare*)
      threads=(--threads "$limit_threads")
      if [ "${who: -1}" = 1 ]; then threads=(--threads 1); fi
      if [ "${who#bare}" != "$who" ]; then hashes=(--no-hash); fi
      for folder in "${shared_folders[@]}"; do pairs+=("$folder" "$out/src/$folder"); done
      timed "$src" /dev/null /dev/null "$limit_copy" "${threads[@]}" "${hashes[@]}" \
        --package "$root/package" --root "$out" --record "$root/limit.makeproject-run" \
        --answers "$out/.makeproject.json" "${pairs[@]}" ;;
    cp)
      timed "$src" /dev/null /dev/null sh -c 'mkdir -p "$1/src/toolchain" &&
        cp -r common drivers quorlink "$1/src/" && cp -r toolchain/iar "$1/src/toolchain/"' \
        sh "$out" ;;
  esac
}

# check_contender <who> <case root> <source folder>: the shared folders of
# the contender's tree must be those of the package, and the limit copier's
# answers file must list each file once; kept for check_answers.
check_contender() {
  local who=$1 root=$2 src=$3 base="$2/$1" folder
  for folder in "${shared_folders[@]}"; do
    if ! diff -r "$src/$folder" "$base/src/$folder" >/dev/null; then
      echo "$who copied $folder otherwise than the package holds it" >&2
      exit 1
    fi
  done
  case $who in
    limit) cp "$base/.makeproject.json" "$root/limit.json" ;;
    pool)
      local answers="$base/build/iar/projects/$project/.makeproject.json"
      if [ -f "$answers" ]; then cp "$answers" "$root/makeproject.json"; fi ;;
  esac
}

# The lines of the shared files in an answers file, sorted.
shared_lines() {
  grep -E '"path": "src/(common|drivers|quorlink|toolchain)/' "$1" | sed 's/,$//' | sort
}

# Both answers files, where makeproject writes one, list the same shared
# files with the same hashes; the limit's lists every file it copied.
check_answers() {
  local root=$1 files=$2 listed
  listed=$(shared_lines "$root/limit.json" | wc -l)
  if [ "$listed" -ne "$files" ]; then
    echo "the limit copier's answers file lists $listed files of $files" >&2
    exit 1
  fi
  if [ ! -f "$root/makeproject.json" ]; then
    answers_note="makeproject wrote no answers file: its copies are not hashed"
  elif ! cmp -s <(shared_lines "$root/makeproject.json") <(shared_lines "$root/limit.json"); then
    echo "makeproject's and the limit copier's answers files differ on the shared files" >&2
    exit 1
  fi
}

# copy_case <file system> <root> <files> <megabytes> <runs>: a package whose
# shared sources hold <files> files (0: the sample package's own), made
# into a standalone project by each contender in turn, <runs> times (which
# goes first rotates); medians, ratios, the cost a file, peak memory.
copy_case() {
  local system=$1 root=$2 files=$3 mb=$4 runs=$5 i k who name=""
  make_package "$root"
  local src="$root/package/src"
  if [ "$files" -gt 0 ]; then
    rm -rf "$src/common" "$src/drivers" "$src/quorlink"
    "$bench_inputs" sources "$src" "$files" "$mb"
    if [ "$mb" -ge "$files" ]; then name="$files files of 1 MB"; else name="$files files of 4 KB"; fi
  fi
  # Every file copied counts, the toolchain's few too.
  files=$(cd "$src" && find "${shared_folders[@]}" -type f | wc -l)
  if [ -z "$name" ]; then name="$files files (the sample package)"; fi
  local -A times=() cpus=() peaks=()
  local count=${#contenders[@]}
  for ((i = 0; i < runs; i++)); do
    for ((k = 0; k < count; k++)); do
      who=${contenders[$(((i + k) % count))]}
      rm -rf "${root:?}/$who"
      # Every run starts with the disk written back: what the previous one
      # left dirty is not charged to the next.
      sync
      run_contender "$who" "$root" "$src"
      times[$who]+="$elapsed_us "
      cpus[$who]+="$cpu_us "
      if [ "${peaks[$who]:-0}" -lt "$peak_kb" ]; then peaks[$who]=$peak_kb; fi
      if ((i == runs - 1)); then check_contender "$who" "$root" "$src"; fi
      rm -rf "${root:?}/$who"
    done
  done
  check_answers "$root" "$files"
  local -A t=() c=()
  for who in "${contenders[@]}"; do
    # shellcheck disable=SC2086  # the runs' times, one word each
    t[$who]=$(median ${times[$who]})
    # shellcheck disable=SC2086
    c[$who]=$(median ${cpus[$who]})
  done
  local rp rpc r1 r1c
  rp=$(ratio "${t[pool]}" "${t[limit]}")
  rpc=$(ratio "${t[pool]}" "${t[cp]}")
  r1=$(ratio "${t[one]}" "${t[limit1]}")
  r1c=$(ratio "${t[one]}" "${t[cp]}")
  echo "$system, $name:"
  echo "    makeproject $(ms "${t[pool]}"): $rp x the limit's $(ms "${t[limit]}"), $rpc x cp -r's $(ms "${t[cp]}")"
  echo "    one thread  $(ms "${t[one]}"): $r1 x the limit's $(ms "${t[limit1]}"), $r1c x cp -r's"
  echo "    a file: makeproject $(per_file "${t[pool]}" "$files") us (one thread $(per_file "${t[one]}" "$files")), limit $(per_file "${t[limit]}" "$files") us (one thread $(per_file "${t[limit1]}" "$files"))"
  echo "    the limit without hashes $(ms "${t[bare]}") (one thread $(ms "${t[bare1]}")): the hashes cost $(ratio "${t[limit]}" "${t[bare]}") x ($(ratio "${t[limit1]}" "${t[bare1]}") x)"
  echo "    CPU time (user + system): makeproject $(ms "${c[pool]}") (one thread $(ms "${c[one]}")), limit $(ms "${c[limit]}") (one thread $(ms "${c[limit1]}")), cp -r $(ms "${c[cp]}")"
  echo "    peak RSS: makeproject $(megabytes "${peaks[pool]}") (one thread $(megabytes "${peaks[one]}")), limit $(megabytes "${peaks[limit]}") (one thread $(megabytes "${peaks[limit1]}"))"
  for who in "${contenders[@]}"; do echo "    each run in us, $who: ${times[$who]}"; done
  printf '| %s | %s | %s | %s | %s | **%s** | %s | %s | %s | **%s** | %s | %s / %s / %s / %s | %s / %s | %s / %s / %s |\n' \
    "$system" "$name" "$(ms "${t[cp]}")" "$(ms "${t[limit]}")" "$(ms "${t[pool]}")" "$rp" "$rpc" \
    "$(ms "${t[limit1]}")" "$(ms "${t[one]}")" "$r1" "$r1c" \
    "$(per_file "${t[pool]}" "$files")" "$(per_file "${t[one]}" "$files")" \
    "$(per_file "${t[limit]}" "$files")" "$(per_file "${t[limit1]}" "$files")" \
    "$(ratio "${t[limit]}" "${t[bare]}")" "$(ratio "${t[limit1]}" "${t[bare1]}")" \
    "$(megabytes "${peaks[pool]}")" "$(megabytes "${peaks[one]}")" "$(megabytes "${peaks[limit]}")" \
    >>"$copy_table"
  rm -rf "$root"
}

# The cases of part 5 on one file system, below <folder>. The sample
# package's few files take milliseconds: three times the runs.
copy_cases() {
  copy_case "$1" "$2/sample" 0 0 $((3 * copy_runs))
  copy_case "$1" "$2/small" 2000 8 "$copy_runs"
  copy_case "$1" "$2/many" 20000 80 "$copy_runs"
  copy_case "$1" "$2/large" 200 200 "$copy_runs"
  if [ "$huge_files" -gt 0 ]; then
    copy_case "$1" "$2/huge" "$huge_files" $((huge_files / 250)) "$copy_runs"
  fi
}

# makeproject's pool as the interpreter bounds it: the processors the
# process may run on (nproc: its affinity mask; a cgroup CPU quota lowers
# both sides alike), at most 16; the limit copier's, those processors.
pool_threads=$(( $(nproc) < 16 ? $(nproc) : 16 ))
disk=$(df --output=fstype "$scratch" | tail -n 1)
tmpfs_skipped=""
if [ "$cases" != update ]; then
echo
echo "== Standalone copies ($copy_runs of each, in turn; medians), $machine:" \
  "makeproject's pool up to $pool_threads threads, the limit's $limit_threads"
answers_note=""
copy_cases "$disk" "$scratch/disk"
if [ "$(id -u)" -ne 0 ]; then
  tmpfs_skipped="a tmpfs is mounted only as root"
else
  mkdir -p "$scratch/tmpfs"
  # Room for a tree of the largest case twice over: the package's and one
  # contender's at a time.
  if mount -t tmpfs -o size=3g tmpfs "$scratch/tmpfs"; then
    tmpfs_mounted=yes
    copy_cases tmpfs "$scratch/tmpfs"
    umount "$scratch/tmpfs" && tmpfs_mounted=no
  else
    tmpfs_skipped="the tmpfs could not be mounted"
  fi
fi
if [ -n "$tmpfs_skipped" ]; then echo "tmpfs cases skipped: $tmpfs_skipped"; fi
if [ -n "$answers_note" ]; then echo "$answers_note"; fi
fi

# --- 6: an update that changes nothing, against the run that made it ---------------

update_table="$scratch/update_table.md"
: >"$update_table"

# update_case <root> <files> <megabytes>: the standalone project of part 5
# made, then updated to the same package, $copy_runs times; medians and
# their ratio.
update_case() {
  local root=$1 files=$2 mb=$3 i
  make_package "$root"
  local src="$root/package/src"
  rm -rf "$src/common" "$src/drivers" "$src/quorlink"
  "$bench_inputs" sources "$src" "$files" "$mb"
  local made="$root/made/proj"
  printf '1\n1\n2\n%s\n%s\n' "$made" "$project" >"$root/answers.txt"
  local -a times_make=() times_update=()
  for ((i = 0; i < copy_runs; i++)); do
    rm -rf "$root/made"
    sync
    measure "$root/package/build" "$root/answers.txt" /dev/null "$makeproject"
    times_make+=("$elapsed_ms")
    sync
    measure "$root/package/build" /dev/null "$root/update.txt" \
      "$makeproject" --update "$made/build/iar/projects/$project"
    times_update+=("$elapsed_ms")
    if ! tail -1 "$root/update.txt" | grep -q ': 0 updated, 0 kept, [0-9]* same, 0 merged'; then
      echo "the update changed something:" >&2
      tail -1 "$root/update.txt" >&2
      exit 1
    fi
  done
  local tm tu ratio
  tm=$(median "${times_make[@]}")
  tu=$(median "${times_update[@]}")
  ratio=$(awk -v a="$tu" -v b="$tm" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%-30s made in %s, updated in %s (%s)\n' "$files files of 4 KB" "$(seconds "$tm")" \
    "$(seconds "$tu")" "$ratio"
  echo "    each run in ms: made ${times_make[*]}; updated ${times_update[*]}"
  printf '| %s | %s | %s | %s |\n' "$files files of 4 KB" "$(seconds "$tm")" "$(seconds "$tu")" \
    "$ratio" >>"$update_table"
  rm -rf "$root"
}

if [ "$cases" = all ] || [ "$cases" = update ]; then
  echo
  echo "== An update with nothing changed against the run that made the project ($copy_runs of each; medians)"
  update_case "$scratch/update" 20000 80
fi

if [ "$cases" = all ]; then
echo
echo "== makeproject's peak memory by input size"
printf '%-44s %s (2 MB) against %s (%s MB)\n' "template lines" \
  "$(megabytes "$small_template_peak")" "$(megabytes "$large_template_peak")" "$template_mb"
printf '%-44s %s (2 MB) against %s (%s MB)\n' "one long line" \
  "$(megabytes "$small_line_peak")" "$(megabytes "$large_line_peak")" "$line_mb"
printf '%-44s %s in %s\n' "$memory_template_mb MB of template lines" \
  "$(megabytes "$huge_template_peak")" "$(seconds "$huge_template_ms")"
printf '%-44s %s in %s\n' "one line of $memory_line_mb MB" \
  "$(megabytes "$huge_line_peak")" "$(seconds "$huge_line_ms")"

echo
echo "== As a table"
echo "| Case | makeproject | other tool | ratio | CPU makeproject / other | peak RSS makeproject | peak RSS other |"
echo "|---|---|---|---|---|---|---|"
cat "$table"
echo
echo "| makeproject peak RSS | 2 MB input | large input | largest input (one run) |"
echo "|---|---|---|---|"
echo "| template lines | $(megabytes "$small_template_peak") | $(megabytes "$large_template_peak") ($template_mb MB) | $(megabytes "$huge_template_peak") ($memory_template_mb MB, $(seconds "$huge_template_ms")) |"
echo "| one long line | $(megabytes "$small_line_peak") | $(megabytes "$large_line_peak") ($line_mb MB) | $(megabytes "$huge_line_peak") ($memory_line_mb MB, $(seconds "$huge_line_ms")) |"
fi
if [ "$cases" != update ]; then
echo
echo "| File system | Files | cp -r | limit | makeproject | ÷ limit | ÷ cp -r | limit, one thread | makeproject, one thread | ÷ limit | ÷ cp -r | µs a file: makeproject / one thread / limit / one thread | the limit's hashes: × / × one thread | peak RSS: makeproject / one thread / limit |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
cat "$copy_table"
fi
if [ -s "$update_table" ]; then
  echo
  echo "| Standalone project (ext4) | made | updated, nothing changed | ratio |"
  echo "|---|---|---|---|"
  cat "$update_table"
fi
echo
echo "$machine, $(date +%Y-%m-%d)"
