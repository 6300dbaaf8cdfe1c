# Translation of guest images into C at build time, and the library of the
# generated code.
#
# corvane_generate_translation(<name> CART <image> BIOS <image>
#                              [CART_CONFIG <toml>] [BIOS_CONFIG <toml>]
#                              [UNITS <n>] [DEPENDS <targets or files>...])
#
# Runs corvane_gen over both images into <build>/generated/translation/<name>
# and builds the static library <name> from its output: the translated units,
# the dispatch tables and the cartridge's code-symbol map. The unit count is
# fixed up front (the build must know its sources before the generator runs);
# the generator balances the functions over that many units. DEPENDS names
# what produces the images when they are built by the project.

# Empty: 16 units for the project's test cartridge, 512 for a configured one
# (a whole game writes hundreds of MiB of C, and one compiler run per MiB or
# two keeps each unit practical to build).
set(CORVANE_GEN_UNITS "" CACHE STRING "Number of C units the translated cartridge is split into (empty: automatic)")
# Where reviewed self-heal entries are merged: the game's configuration file
# for the cartridge, the BIOS's own for the BIOS. Empty: none.
set(CORVANE_CART_CONFIG "" CACHE FILEPATH "Generator configuration of the cartridge (the game's game.toml)")
set(CORVANE_BIOS_CONFIG "" CACHE FILEPATH "Generator configuration of the BIOS")

function(corvane_generate_translation name)
  cmake_parse_arguments(ARG "" "CART;BIOS;CART_CONFIG;BIOS_CONFIG;UNITS" "DEPENDS" ${ARGN})
  if(NOT ARG_CART OR NOT ARG_BIOS)
    message(FATAL_ERROR "corvane_generate_translation(${name}): CART and BIOS are required")
  endif()
  if(NOT ARG_UNITS)
    set(ARG_UNITS ${CORVANE_GEN_UNITS})
  endif()
  if(NOT ARG_UNITS)
    set(ARG_UNITS 16)
  endif()
  if(NOT ARG_UNITS MATCHES "^[1-9][0-9]*$" OR ARG_UNITS GREATER 4096)
    message(FATAL_ERROR "corvane_generate_translation(${name}): UNITS must be a number from 1 to 4096")
  endif()
  set(root ${CMAKE_BINARY_DIR}/generated/translation/${name})
  set(sources)
  foreach(kind cart bios)
    string(TOUPPER ${kind} KIND)
    set(image ${ARG_${KIND}})
    set(config ${ARG_${KIND}_CONFIG})
    set(out ${root}/${kind})
    # The BIOS is small; one unit is enough for it.
    if(kind STREQUAL "cart")
      set(units ${ARG_UNITS})
    else()
      set(units 1)
    endif()
    set(outputs ${out}/${kind}_functions.h ${out}/${kind}_tables.c)
    math(EXPR last "${units} - 1")
    foreach(i RANGE ${last})
      string(LENGTH "${i}" len)
      if(len EQUAL 1)
        set(i "00${i}")
      elseif(len EQUAL 2)
        set(i "0${i}")
      endif()
      list(APPEND outputs ${out}/${kind}_unit_${i}.c)
    endforeach()
    set(config_args)
    set(config_deps)
    if(config)
      get_filename_component(config ${config} ABSOLUTE)
      set(config_args --config ${config})
      set(config_deps ${config})
    endif()
    add_custom_command(
      OUTPUT ${outputs}
      COMMAND corvane_gen --${kind} ${image} --out ${out} --units ${units} ${config_args}
      DEPENDS corvane_gen ${image} ${config_deps} ${ARG_DEPENDS}
      COMMENT "Translating ${kind} image ${image}"
      VERBATIM)
    list(APPEND sources ${outputs})
  endforeach()

  add_library(${name} STATIC ${sources})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  target_include_directories(${name} PUBLIC ${root}/cart ${root}/bios ${CMAKE_SOURCE_DIR}/src)
  # Generated code is checked by its tests, not by warnings: none are errors,
  # and the ones the template triggers by design are off. Guest arithmetic
  # wraps, and guest memory is reached only through the bus functions.
  target_compile_options(${name} PRIVATE -fwrapv -fno-strict-aliasing -Wno-unused-label
                         -Wno-unused-variable -Wno-unused-but-set-variable -Wno-unused-function)
  # The hottest runtime entry points expand at every call site.
  target_compile_definitions(${name} PRIVATE CORVANE_RUNTIME_INLINE)
endfunction()

# corvane_build_images: an interface library whose users include
# "build_cart_image.h" and "build_bios_image.h", which name the digests of the
# images the build translates (empty texts when it translates none). The
# digests are taken at build time, since the default images are built too.
function(_corvane_build_image_digests cart bios)
  set(dir ${CMAKE_BINARY_DIR}/generated/build)
  file(MAKE_DIRECTORY ${dir})
  add_library(corvane_build_images INTERFACE)
  target_include_directories(corvane_build_images INTERFACE ${dir})
  if(NOT cart)
    foreach(kind CART BIOS)
      string(TOLOWER ${kind} lower)
      file(WRITE ${dir}/build_${lower}_image.h
           "#pragma once\n#define CORVANE_BUILD_${kind}_SHA1 \"\"\n"
           "#define CORVANE_BUILD_${kind}_TITLE \"\"\n#define CORVANE_BUILD_${kind}_CODE \"\"\n")
    endforeach()
    return()
  endif()
  set(headers)
  foreach(kind CART BIOS)
    string(TOLOWER ${kind} lower)
    set(header ${dir}/build_${lower}_image.h)
    add_custom_command(
      OUTPUT ${header} ${dir}/${lower}.sha1
      COMMAND ${CMAKE_COMMAND} -DIMAGE=${${lower}} -DHEADER=${header} -DPREFIX=CORVANE_BUILD_${kind}
              -DSHA1_FILE=${dir}/${lower}.sha1 -P ${CMAKE_SOURCE_DIR}/cmake/GuestImages.cmake
      DEPENDS ${${lower}} ${CMAKE_SOURCE_DIR}/cmake/GuestImages.cmake ${ARGN}
      COMMENT "Digesting the build's ${lower} image"
      VERBATIM)
    list(APPEND headers ${header})
  endforeach()
  add_custom_target(corvane_build_image_digests DEPENDS ${headers})
  add_dependencies(corvane_build_images corvane_build_image_digests)
endfunction()

# The build's own translation: the configured images, or else the project's
# demo cartridge and open BIOS, the demo with its generator configuration
# from tests/gen/<target>.toml (as the differential checks take it). Called
# once the image targets are defined.
function(corvane_default_translation)
  set(deps)
  foreach(var CORVANE_CART_IMAGE CORVANE_BIOS_IMAGE CORVANE_CART_CONFIG CORVANE_BIOS_CONFIG)
    if(${var} AND NOT EXISTS "${${var}}")
      message(FATAL_ERROR "${var} names ${${var}}, which does not exist")
    endif()
  endforeach()
  set(default_cart demo)
  set(default_bios open_bios)
  set(label_cart cartridge)
  set(label_bios BIOS)
  foreach(kind cart bios)
    string(TOUPPER ${kind} KIND)
    if(CORVANE_${KIND}_IMAGE)
      get_filename_component(${kind} ${CORVANE_${KIND}_IMAGE} ABSOLUTE)
    elseif(TARGET ${default_${kind}})
      get_target_property(${kind} ${default_${kind}} GUEST_IMAGE_FILE)
      list(APPEND deps ${default_${kind}})
    else()
      message(STATUS "No ${label_${kind}} image to translate (set CORVANE_${KIND}_IMAGE or build the tests)")
      _corvane_build_image_digests("" "")
      return()
    endif()
  endforeach()
  _corvane_build_image_digests(${cart} ${bios} ${deps})
  set(units ${CORVANE_GEN_UNITS})
  if(NOT units AND CORVANE_CART_IMAGE)
    set(units 512)
  endif()
  set(configs)
  if(CORVANE_CART_CONFIG)
    list(APPEND configs CART_CONFIG ${CORVANE_CART_CONFIG})
  elseif(NOT CORVANE_CART_IMAGE AND EXISTS ${CMAKE_SOURCE_DIR}/tests/gen/${default_cart}.toml)
    list(APPEND configs CART_CONFIG ${CMAKE_SOURCE_DIR}/tests/gen/${default_cart}.toml)
  endif()
  if(CORVANE_BIOS_CONFIG)
    list(APPEND configs BIOS_CONFIG ${CORVANE_BIOS_CONFIG})
  elseif(NOT CORVANE_BIOS_IMAGE)
    list(APPEND configs BIOS_CONFIG ${CMAKE_SOURCE_DIR}/tests/gen/open_bios.toml)
  endif()
  corvane_generate_translation(corvane_generated CART ${cart} BIOS ${bios} UNITS "${units}" ${configs}
                               DEPENDS ${deps})
endfunction()
