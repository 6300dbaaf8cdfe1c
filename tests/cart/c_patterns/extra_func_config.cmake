# Run with `cmake -P` at build time: writes a generator configuration that
# names one function of a cartridge as an extra entry, at the address its
# ELF gives the symbol, for code that only a pointer reaches and that the
# function finder therefore cannot see. Reading the address from the ELF
# keeps it right when the code before it changes.
# -D: NM (the toolchain's nm), ELF, SYMBOL, MODE (arm or thumb), OUT.
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE _symbols RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${ELF}")
endif()
string(REGEX MATCH "(^|\n)([0-9a-fA-F]+) [Tt] ${SYMBOL}\n" _line "${_symbols}")
if(NOT _line)
  message(FATAL_ERROR "${ELF} has no function ${SYMBOL}")
endif()
string(TOUPPER "${CMAKE_MATCH_2}" _addr)
set(_text "# Generated from ${ELF} (do not edit): ${SYMBOL}, which only a pointer reaches.\n"
          "[[extra_func]]\naddr = 0x${_addr}\nmode = \"${MODE}\"\n")
string(CONCAT _text ${_text})
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/WriteIfChanged.cmake)
corvane_write_if_changed("${OUT}" "${_text}")
