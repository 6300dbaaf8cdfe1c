# corvane_write_if_changed(<path> <text>): writes <text> to <path> unless the
# file already holds exactly that. A generated file rewritten unchanged would
# rebuild everything that depends on it. Usable in script mode (cmake -P).
function(corvane_write_if_changed path text)
  set(_old "")
  if(EXISTS "${path}")
    file(READ "${path}" _old)
  endif()
  if(NOT _old STREQUAL text)
    file(WRITE "${path}" "${text}")
  endif()
endfunction()
