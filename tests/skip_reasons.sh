#!/bin/sh
# Prints why each test that CTest skipped was skipped: CTest's summary names
# them only. Reads the log of the last run (Testing/Temporary/LastTest.log
# of the build folder): a GoogleTest skip gives the message after its
# "Skipped" line, a test that echoes its reason gives that line.
#   tests/skip_reasons.sh BUILD_FOLDER
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  / Testing: / && !name {
    sub(/^[0-9]+\/[0-9]+ Testing: /, ""); sub(/  # GetParam\(\) = .*/, ""); name = $0; next
  }
  name && /^Output:$/ { getline; output = 1; reason = ""; gtest = 0; taking = 0; next }
  output && /^<end of output>$/ { output = 0; next }
  output {
    if ($0 ~ /: Skipped$/) { gtest = 1; taking = 1; reason = ""; next }
    if ($0 ~ /^\[  SKIPPED \]/) { taking = 0; next }
    if ((taking || !gtest) && $0 != "") reason = reason (reason == "" ? "" : "; ") $0
    next
  }
  name && /^Skip regular expression found in output/ { skipped[++count] = name ": " reason }
  name && /" end time: / { name = "" }
  END {
    if (count == 0) exit
    print "*** skipped, and why:"
    for (i = 1; i <= count; i++) print "  " skipped[i]
  }
' "$log"
