# Guest images built from ARM/Thumb assembly and C: test cartridges (16 MiB,
# with a valid header) and the open replacement BIOS (16 KiB). Each image keeps its
# ELF, whose symbols later serve as an oracle of function starts, and a
# generated header that carries the image's path and SHA-1 into C++ code.
#
# Run with `cmake -P` this file is also the build-time step that digests a
# finished image (the digest cannot be known at configure time).

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: IMAGE, HEADER, PREFIX and SHA1_FILE are passed with -D.
  file(SHA1 "${IMAGE}" _digest)
  file(SIZE "${IMAGE}" _size)
  # The cartridge header's title (12 bytes at 0xA0, up to the first NUL) and
  # game code (4 bytes at 0xAC), so that messages can name the cartridge a
  # program was made for. Only printable characters other than quotes and
  # backslashes are kept; a BIOS image gets whatever its bytes there say.
  set(_title "")
  set(_code "")
  if(_size GREATER 175)
    file(READ "${IMAGE}" _header OFFSET 160 LIMIT 16 HEX)
    foreach(_i RANGE 0 15)
      math(EXPR _at "${_i} * 2")
      string(SUBSTRING "${_header}" ${_at} 2 _byte)
      math(EXPR _value "0x${_byte}")
      if(_i LESS 12 AND _value EQUAL 0)
        set(_title_done TRUE)
      endif()
      if(_value GREATER 31 AND _value LESS 127 AND NOT _value EQUAL 34 AND NOT _value EQUAL 92)
        string(ASCII ${_value} _char)
        if(_i LESS 12 AND NOT _title_done)
          string(APPEND _title "${_char}")
        elseif(_i GREATER 11)
          string(APPEND _code "${_char}")
        endif()
      endif()
    endforeach()
    string(STRIP "${_title}" _title)
  endif()
  set(_text "// Generated at build time from ${IMAGE} (do not edit).\n#pragma once\n"
            "#define ${PREFIX}_PATH \"${IMAGE}\"\n"
            "#define ${PREFIX}_SHA1 \"${_digest}\"\n"
            "#define ${PREFIX}_SIZE ${_size}u\n"
            "#define ${PREFIX}_TITLE \"${_title}\"\n"
            "#define ${PREFIX}_CODE \"${_code}\"\n")
  string(CONCAT _text ${_text})
  include(${CMAKE_CURRENT_LIST_DIR}/WriteIfChanged.cmake)
  corvane_write_if_changed("${HEADER}" "${_text}")
  file(WRITE "${SHA1_FILE}" "${_digest}\n")
  return()
endif()

set(CORVANE_GUEST_IMAGES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

find_program(CORVANE_ARM_AS arm-none-eabi-as)
find_program(CORVANE_ARM_LD arm-none-eabi-ld)
find_program(CORVANE_ARM_OBJCOPY arm-none-eabi-objcopy)
find_program(CORVANE_ARM_CC arm-none-eabi-gcc)
foreach(_tool CORVANE_ARM_AS CORVANE_ARM_LD CORVANE_ARM_OBJCOPY CORVANE_ARM_CC)
  if(NOT ${_tool})
    message(FATAL_ERROR
      "Guest images need the arm-none-eabi toolchain (${_tool} not found). "
      "Install the Debian packages binutils-arm-none-eabi and gcc-arm-none-eabi "
      "(bash scripts/setup.sh does this).")
  endif()
endforeach()

# Guest C: Thumb code by default (a function may ask for ARM state), for the
# console's CPU, with no C library. Loop idioms stay loops, because there is
# no memset or memcpy to turn them into. Helpers called once stay functions
# of their own: a Thumb function that grows past 2 KiB reaches its far parts
# with a BL that does not return, which every code finder takes for a call.
# Each function and object gets its own section, so that the link drops what
# nothing uses.
set(CORVANE_GUEST_CPU_FLAGS -mcpu=arm7tdmi -mthumb -mthumb-interwork)
set(CORVANE_GUEST_C_FLAGS ${CORVANE_GUEST_CPU_FLAGS} -std=gnu11 -O2 -g -ffreestanding
    -fno-tree-loop-distribute-patterns -fno-inline-functions-called-once
    -ffunction-sections -fdata-sections -Wall -Wextra -Werror)

# Assembles (.s) or compiles (.c) every source into an object under <out_dir>
# and links them with <linker_script> into <elf>. Images with C sources are
# linked through the compiler driver, which adds libgcc (division) for the
# console's CPU. Shared by carts and the BIOS. DEFSYMS names assembler
# symbols (NAME=VALUE) that select a variant of the sources.
function(_corvane_guest_link name linker_script elf out_dir)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEFSYMS" ${ARGN})
  set(defsyms)
  foreach(sym ${ARG_DEFSYMS})
    list(APPEND defsyms --defsym ${sym})
  endforeach()
  set(objs)
  set(has_c FALSE)
  foreach(src ${ARG_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(ext ${src} LAST_EXT)
    get_filename_component(src_dir ${abs} DIRECTORY)
    set(obj ${out_dir}/${stem}.o)
    if(ext STREQUAL ".c")
      set(has_c TRUE)
      add_custom_command(
        OUTPUT ${obj}
        COMMAND ${CORVANE_ARM_CC} ${CORVANE_GUEST_C_FLAGS} -I ${src_dir}
                -MD -MF ${obj}.d -c -o ${obj} ${abs}
        DEPENDS ${abs}
        DEPFILE ${obj}.d
        COMMENT "Compiling guest source ${src}"
        VERBATIM)
    else()
      # Sources include files beside them, in the folder above (the start-up
      # shared by cartridges in folders of their own) and in the calling
      # folder.
      get_filename_component(parent_dir ${src_dir} DIRECTORY)
      file(GLOB incs CONFIGURE_DEPENDS ${src_dir}/*.inc ${parent_dir}/*.inc ${CMAKE_CURRENT_SOURCE_DIR}/*.inc)
      add_custom_command(
        OUTPUT ${obj}
        COMMAND ${CORVANE_ARM_AS} -mcpu=arm7tdmi -march=armv4t --fatal-warnings ${defsyms}
                -I ${src_dir} -I ${CMAKE_CURRENT_SOURCE_DIR} -g -o ${obj} ${abs}
        DEPENDS ${abs} ${incs}
        COMMENT "Assembling guest source ${src}"
        VERBATIM)
    endif()
    list(APPEND objs ${obj})
  endforeach()
  get_filename_component(ld_abs ${linker_script} ABSOLUTE)
  if(has_c)
    # IWRAM holds code and data together, so its segment is writable and
    # executable by design.
    set(link_command ${CORVANE_ARM_CC} ${CORVANE_GUEST_CPU_FLAGS} -nostdlib -nostartfiles
        -Wl,--fatal-warnings -Wl,--no-warn-rwx-segments -Wl,--gc-sections -T ${ld_abs}
        -o ${elf} ${objs} -lgcc)
  else()
    set(link_command ${CORVANE_ARM_LD} --fatal-warnings -T ${ld_abs} -o ${elf} ${objs})
  endif()
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${link_command}
    DEPENDS ${objs} ${ld_abs}
    COMMENT "Linking guest image ${name}"
    VERBATIM)
endfunction()

# Adds the commands that digest <image> into <header> and <image>.sha1.
function(_corvane_guest_digest name image header)
  string(TOUPPER "CORVANE_${name}" prefix)
  string(MAKE_C_IDENTIFIER "${prefix}" prefix)
  add_custom_command(
    OUTPUT ${header} ${image}.sha1
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${image} -DHEADER=${header} -DPREFIX=${prefix}
            -DSHA1_FILE=${image}.sha1 -P ${CORVANE_GUEST_IMAGES_SCRIPT}
    DEPENDS ${image} ${CORVANE_GUEST_IMAGES_SCRIPT}
    COMMENT "Digesting guest image ${name}"
    VERBATIM)
endfunction()

# Gives the image target its properties and an interface library
# <name>_image_info whose users can include "guest/<name>_image.h".
function(_corvane_guest_finish name image elf header gen_dir)
  add_custom_target(${name} ALL DEPENDS ${image} ${elf} ${header})
  set_target_properties(${name} PROPERTIES
    GUEST_IMAGE_FILE ${image}
    GUEST_ELF_FILE ${elf}
    GUEST_SHA1_FILE ${image}.sha1
    GUEST_IMAGE_HEADER ${header})
  add_library(${name}_image_info INTERFACE)
  target_include_directories(${name}_image_info INTERFACE ${gen_dir})
  add_dependencies(${name}_image_info ${name})
endfunction()

# corvane_guest_cart(<name> LINKER_SCRIPT <ld> GAME_CODE <4 chars> [TITLE <text>]
#                    SOURCES <.s and .c files>...)
# Builds <bin>/guest/<name>.gba (16 MiB) and <name>.elf.
function(corvane_guest_cart name)
  cmake_parse_arguments(ARG "" "LINKER_SCRIPT;GAME_CODE;TITLE" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES OR NOT ARG_LINKER_SCRIPT OR NOT ARG_GAME_CODE)
    message(FATAL_ERROR "corvane_guest_cart(${name}): SOURCES, LINKER_SCRIPT and GAME_CODE are required")
  endif()
  if(NOT TARGET corvane-cartfix)
    message(FATAL_ERROR "corvane_guest_cart(${name}) needs the corvane-cartfix tool target")
  endif()
  if(NOT ARG_TITLE)
    string(TOUPPER "${name}" ARG_TITLE)
  endif()
  set(gen_dir ${CMAKE_BINARY_DIR}/generated)
  set(out_dir ${CMAKE_BINARY_DIR}/guest/${name})
  file(MAKE_DIRECTORY ${out_dir} ${gen_dir}/guest)
  set(elf ${CMAKE_BINARY_DIR}/guest/${name}.elf)
  set(raw ${out_dir}/${name}.bin)
  set(image ${CMAKE_BINARY_DIR}/guest/${name}.gba)
  set(header ${gen_dir}/guest/${name}_image.h)

  _corvane_guest_link(${name} ${ARG_LINKER_SCRIPT} ${elf} ${out_dir} SOURCES ${ARG_SOURCES})
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CORVANE_ARM_OBJCOPY} -O binary ${elf} ${raw}
    COMMAND $<TARGET_FILE:corvane-cartfix> --game-code ${ARG_GAME_CODE} --title ${ARG_TITLE}
            ${raw} ${image}
    DEPENDS ${elf} corvane-cartfix
    COMMENT "Making cartridge image ${name}.gba"
    VERBATIM)
  _corvane_guest_digest(${name} ${image} ${header})
  _corvane_guest_finish(${name} ${image} ${elf} ${header} ${gen_dir})
endfunction()

# corvane_guest_bios(<name> LINKER_SCRIPT <ld> SOURCES <.s files>...
#                    [DEFSYMS <NAME=VALUE>...])
# Builds <bin>/guest/<name>.bin (exactly 16 KiB) and <name>.elf. The linker
# script refuses code beyond 16 KiB; objcopy pads up to it. DEFSYMS build a
# variant of the same sources as an image of its own.
function(corvane_guest_bios name)
  cmake_parse_arguments(ARG "" "LINKER_SCRIPT" "SOURCES;DEFSYMS" ${ARGN})
  if(NOT ARG_SOURCES OR NOT ARG_LINKER_SCRIPT)
    message(FATAL_ERROR "corvane_guest_bios(${name}): SOURCES and LINKER_SCRIPT are required")
  endif()
  set(gen_dir ${CMAKE_BINARY_DIR}/generated)
  set(out_dir ${CMAKE_BINARY_DIR}/guest/${name})
  file(MAKE_DIRECTORY ${out_dir} ${gen_dir}/guest)
  set(elf ${CMAKE_BINARY_DIR}/guest/${name}.elf)
  set(image ${CMAKE_BINARY_DIR}/guest/${name}.bin)
  set(header ${gen_dir}/guest/${name}_image.h)

  _corvane_guest_link(${name} ${ARG_LINKER_SCRIPT} ${elf} ${out_dir}
                      SOURCES ${ARG_SOURCES} DEFSYMS ${ARG_DEFSYMS})
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CORVANE_ARM_OBJCOPY} -O binary --gap-fill 0 --pad-to 0x4000 ${elf} ${image}
    DEPENDS ${elf}
    COMMENT "Making BIOS image ${name}.bin"
    VERBATIM)
  _corvane_guest_digest(${name} ${image} ${header})
  _corvane_guest_finish(${name} ${image} ${elf} ${header} ${gen_dir})
endfunction()
