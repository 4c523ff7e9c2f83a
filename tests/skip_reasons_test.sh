#!/bin/sh
# tests/skip_reasons.sh on a small CTest log of three tests: one that
# GoogleTest skipped with a message, one that echoed why it skipped, one
# that passed. Only the two skipped are named, each with its reason.
#   tests/skip_reasons_test.sh tests/skip_reasons.sh
set -u
folder=$(mktemp -d) || exit 1
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/Testing/Temporary"
cat >"$folder/Testing/Temporary/LastTest.log" <<'LOG'
Start testing: Jan 01 00:00 UTC
----------------------------------------------------------
1/3 Testing: Modes/DiskTest.Full/Threads1  # GetParam() = "1"
1/3 Test: Modes/DiskTest.Full/Threads1  # GetParam() = "1"
Command: "e2e_tests" "--gtest_filter=Modes/DiskTest.Full/Threads1"
Directory: /b/tests
"Modes/DiskTest.Full/Threads1  # GetParam() = "1"" start time: Jan 01 00:00 UTC
Output:
----------------------------------------------------------
[ RUN      ] Modes/DiskTest.Full/Threads1
/s/tests/undo_e2e_test.cc:183: Skipped
a small tmpfs cannot be mounted here (needs root)
[  SKIPPED ] Modes/DiskTest.Full/Threads1 (93 ms)
[  SKIPPED ] 1 test, listed below:
<end of output>
Test time =   0.10 sec
----------------------------------------------------------
Test Pass Reason:
Skip regular expression found in output. Regex=[\[  SKIPPED \]]
"Modes/DiskTest.Full/Threads1  # GetParam() = "1"" end time: Jan 01 00:00 UTC
"Modes/DiskTest.Full/Threads1  # GetParam() = "1"" time elapsed: 00:00:00
----------------------------------------------------------

2/3 Testing: wine_e2e_skipped_no_mingw
2/3 Test: wine_e2e_skipped_no_mingw
Command: "cmake" "-E" "echo" "Wine suite skipped: no x86_64-w64-mingw32-g++"
Directory: /b/tests
"wine_e2e_skipped_no_mingw" start time: Jan 01 00:00 UTC
Output:
----------------------------------------------------------
Wine suite skipped: no x86_64-w64-mingw32-g++
<end of output>
Test time =   0.01 sec
----------------------------------------------------------
Test Pass Reason:
Skip regular expression found in output. Regex=[Wine suite skipped]
"wine_e2e_skipped_no_mingw" end time: Jan 01 00:00 UTC
"wine_e2e_skipped_no_mingw" time elapsed: 00:00:00
----------------------------------------------------------

3/3 Testing: DiskTest.Passes
3/3 Test: DiskTest.Passes
Command: "e2e_tests" "--gtest_filter=DiskTest.Passes"
Directory: /b/tests
"DiskTest.Passes" start time: Jan 01 00:00 UTC
Output:
----------------------------------------------------------
[ RUN      ] DiskTest.Passes
[       OK ] DiskTest.Passes (1 ms)
<end of output>
Test time =   0.01 sec
----------------------------------------------------------
Test Passed.
"DiskTest.Passes" end time: Jan 01 00:00 UTC
"DiskTest.Passes" time elapsed: 00:00:00
----------------------------------------------------------

End testing: Jan 01 00:00 UTC
LOG
expected='*** skipped, and why:
  Modes/DiskTest.Full/Threads1: a small tmpfs cannot be mounted here (needs root)
  wine_e2e_skipped_no_mingw: Wine suite skipped: no x86_64-w64-mingw32-g++'
got=$(sh "$1" "$folder")
if [ "$got" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$got"
  exit 1
fi
