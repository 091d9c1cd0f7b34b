# cmake -DGROFF=... -DPAGE=... -DOUTPUT=... -P ManualText.cmake
# The manual page as plain text for Windows: UTF-8 (ASCII output would
# drop the letters of "ångström"), no escape sequences, no overstrike for
# bold or underline, lines ending in CR LF.
execute_process(COMMAND ${GROFF} -man -Tutf8 -P-c -P-b -P-u -P-o ${PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not render ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
