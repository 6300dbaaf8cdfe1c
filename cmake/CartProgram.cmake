# corvane_cart_program(<name> CART <cart> BIOS <bios> [BIOS_CONFIG <toml>]
#                      [UNITS <n>])
#
# The program built for one guest cartridge target and one guest BIOS target
# (test images, or outside ones taken in with corvane_guest_prebuilt): its
# own translation of both (corvane_generated_<name>), linked into
# corvane_prog_<name>, which accepts exactly those two images. The
# cartridge's generator configuration is tests/gen/<cart>.toml when there is
# one, else the one the build makes from its ELF (GEN_CONFIG), if any.
# UNITS (2 by default) splits the translated cartridge into that many C
# files, which build in parallel.
function(corvane_cart_program name)
  cmake_parse_arguments(ARG "" "CART;BIOS;BIOS_CONFIG;UNITS" "" ${ARGN})
  if(NOT ARG_CART OR NOT ARG_BIOS)
    message(FATAL_ERROR "corvane_cart_program(${name}): CART and BIOS are required")
  endif()
  if(NOT ARG_UNITS)
    set(ARG_UNITS 2)
  endif()
  set(cart ${ARG_CART})
  get_target_property(_gba ${cart} GUEST_IMAGE_FILE)
  get_target_property(_bin ${ARG_BIOS} GUEST_IMAGE_FILE)
  set(_configs)
  if(ARG_BIOS_CONFIG)
    list(APPEND _configs BIOS_CONFIG ${ARG_BIOS_CONFIG})
  endif()
  # A configuration beside the tests, or one the build makes from the
  # cartridge's ELF.
  get_target_property(_made_config ${cart} GEN_CONFIG)
  set(_config_deps)
  if(EXISTS ${CMAKE_SOURCE_DIR}/tests/gen/${cart}.toml)
    list(APPEND _configs CART_CONFIG ${CMAKE_SOURCE_DIR}/tests/gen/${cart}.toml)
  elseif(_made_config)
    list(APPEND _configs CART_CONFIG ${_made_config})
    get_target_property(_config_deps ${cart} GEN_CONFIG_TARGET)
  endif()
  corvane_generate_translation(corvane_generated_${name} CART ${_gba} BIOS ${_bin} ${_configs}
                               UNITS ${ARG_UNITS} DEPENDS ${cart} ${ARG_BIOS} ${_config_deps})
  add_executable(corvane_prog_${name} ${CMAKE_SOURCE_DIR}/program/main.cpp)
  set(_defs)
  foreach(_kind CART BIOS)
    if(_kind STREQUAL "CART")
      set(_image ${cart})
    else()
      set(_image ${ARG_BIOS})
    endif()
    string(TOUPPER "CORVANE_${_image}" _image_macro)
    string(MAKE_C_IDENTIFIER "${_image_macro}" _image_macro)
    list(APPEND _defs CORVANE_PROGRAM_${_kind}_IMAGE_HEADER="guest/${_image}_image.h"
                      CORVANE_PROGRAM_${_kind}_SHA1=${_image_macro}_SHA1)
  endforeach()
  # Messages name the cartridge the program was made for.
  string(TOUPPER "CORVANE_${cart}" _image_macro)
  string(MAKE_C_IDENTIFIER "${_image_macro}" _image_macro)
  list(APPEND _defs CORVANE_PROGRAM_CART_TITLE=${_image_macro}_TITLE
                    CORVANE_PROGRAM_CART_CODE=${_image_macro}_CODE)
  target_compile_definitions(corvane_prog_${name} PRIVATE ${_defs})
  target_link_libraries(corvane_prog_${name} PRIVATE corvane_launcher_ui corvane_launcher
                        corvane_launcher_consoles corvane_app corvane_host
                        corvane_generated_${name} ${cart}_image_info ${ARG_BIOS}_image_info
                        Threads::Threads)
  corvane_warnings(corvane_prog_${name})
endfunction()
