# Writes the README of the packages, for users, from docs/README.user.in:
#   cmake -DIN=docs/README.user.in -DOUT=README.md -DHOST=posix|windows -P cmake/user_readme.cmake
# A line that begins with "[posix]" or "[windows]" (and a blank) is kept, its
# mark taken away, for that host only; every other line for both. Windows
# gets CR LF line ends.
file(READ ${IN} text)
if(HOST STREQUAL "windows")
  set(other posix)
else()
  set(other windows)
endif()
string(REGEX REPLACE "\n\\[${other}\\][^\n]*" "" text "\n${text}")
string(REGEX REPLACE "\n\\[${HOST}\\] ?" "\n" text "${text}")
string(SUBSTRING "${text}" 1 -1 text)
if(HOST STREQUAL "windows")
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE ${OUT} "${text}")
