# Renders the manual page as plain text for Windows, where no man reads it:
#   cmake -DGROFF=groff -DPAGE=docs/makeproject.1 -DTEXT=makeproject.txt -P cmake/manual_text.cmake
# UTF-8 without the terminal's bold and underline, no hyphenated words, and
# CR LF line ends. A groff warning fails the rendering.
execute_process(
  COMMAND ${GROFF} -ww -man -rHY=0 -Tutf8 -P-cbou ${PAGE}
  OUTPUT_VARIABLE text
  ERROR_VARIABLE warnings
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE}: ${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
