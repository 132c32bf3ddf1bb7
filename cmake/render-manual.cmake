# Renders the man page as the Windows manual text: the page with its
# `windows` register set to 1 (which leaves out what only a terminal has), as
# plain text (no overstriking, no escape sequences) with CRLF line ends, by
# groff, or mandoc, or the page's source when neither is there. The text is
# ragged right and no word is split at a line end, not even at a hyphen of
# its own, so that Notepad's search finds every word.
file(READ ${PAGE} page)
string(REPLACE "\n.nr windows 0\n" "\n.nr windows 1\n.ad l\n.nh\n.cflags 0 -\\[hy]\\[em]\n" page "${page}")
set(windows_page ${OUT}.1)
file(WRITE ${windows_page} "${page}")
find_program(GROFF groff)
find_program(MANDOC mandoc)
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${windows_page} OUTPUT_VARIABLE text RESULT_VARIABLE failed)
elseif(MANDOC)
  execute_process(COMMAND ${MANDOC} -Tascii ${windows_page} OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  string(REGEX REPLACE ".\b" "" text "${text}")
else()
  set(failed 1)
endif()
if(failed)
  set(text "${page}")
endif()
file(REMOVE ${windows_page})
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
