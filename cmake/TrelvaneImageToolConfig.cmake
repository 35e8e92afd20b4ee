# TrelvaneImageTool's CMake package: the converter as the imported program
# TrelvaneImageTool::TrelvaneImageTool, and a function that converts a
# project's pictures when it is built.
#
#   find_package(TrelvaneImageTool 1.0 REQUIRED)
#   trelvane_convert_pictures(<target> [FONT] OUTPUT_DIR <dir> FILES <picture>...)
#
# adds one build step per picture, writing <dir>/<name>.img (.fnt with FONT)
# the way the program names its outputs, and the target <target>, part of the
# default build, that depends on all of them. Each step runs again when its
# picture changes, when the program changes, and under Ninja and Makefile
# generators also when a file the picture names changes (a MIF picture's data
# files), as the program lists them in a dependency file. A relative <dir> is
# in the current build folder, relative pictures are in the current source
# folder. The target's property TRELVANE_OUTPUTS lists the output files.

if(CMAKE_VERSION VERSION_LESS 3.20)
  set(TrelvaneImageTool_FOUND FALSE)
  set(TrelvaneImageTool_NOT_FOUND_MESSAGE "TrelvaneImageTool's CMake package needs CMake 3.20 or later")
  return()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/TrelvaneImageToolTargets.cmake")

# A function keeps the policies in force where it is defined: dependency files
# are read the same way whatever the calling project asks for.
cmake_policy(PUSH)
cmake_policy(SET CMP0116 NEW)

function(trelvane_convert_pictures target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "FONT" "OUTPUT_DIR" "FILES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "trelvane_convert_pictures(${target}): unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_OUTPUT_DIR)
    message(FATAL_ERROR "trelvane_convert_pictures(${target}): OUTPUT_DIR <dir> is needed")
  endif()
  if(NOT arg_FILES)
    message(FATAL_ERROR "trelvane_convert_pictures(${target}): FILES <picture>... is needed")
  endif()

  get_filename_component(output_dir "${arg_OUTPUT_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  # The program writes only into an existing folder.
  file(MAKE_DIRECTORY "${output_dir}")
  set(depfile_dir "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.pictures")
  file(MAKE_DIRECTORY "${depfile_dir}")
  if(arg_FONT)
    set(extension .fnt)
    set(font_flag -font)
  else()
    set(extension .img)
    set(font_flag)
  endif()
  set(with_depfile FALSE)
  if(CMAKE_GENERATOR MATCHES "Ninja|Makefiles" OR
     (CMAKE_VERSION VERSION_GREATER_EQUAL 3.21 AND CMAKE_GENERATOR MATCHES "Xcode|Visual Studio"))
    set(with_depfile TRUE)
  endif()

  set(outputs)
  foreach(picture IN LISTS arg_FILES)
    get_filename_component(input "${picture}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    # The program's own naming: the last path component with its extension
    # replaced; a leading dot starts no extension.
    get_filename_component(name "${input}" NAME)
    string(FIND "${name}" "." dot REVERSE)
    if(dot GREATER 0)
      string(SUBSTRING "${name}" 0 ${dot} name)
    endif()
    set(output "${output_dir}/${name}${extension}")
    if(output IN_LIST outputs)
      message(FATAL_ERROR "trelvane_convert_pictures(${target}): two pictures would both be written to ${output}")
    endif()
    list(APPEND outputs "${output}")

    set(depfile_option)
    set(depfile_argument)
    if(with_depfile)
      set(depfile "${depfile_dir}/${name}${extension}.d")
      set(depfile_option --depfile "${depfile}")
      set(depfile_argument DEPFILE "${depfile}")
    endif()
    add_custom_command(OUTPUT "${output}"
      COMMAND TrelvaneImageTool::TrelvaneImageTool ${font_flag} -q -o "${output_dir}" ${depfile_option} -- "${input}"
      DEPENDS "${input}" TrelvaneImageTool::TrelvaneImageTool
      ${depfile_argument}
      COMMENT "Converting picture ${picture}"
      VERBATIM)
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
  set_target_properties(${target} PROPERTIES TRELVANE_OUTPUTS "${outputs}")
endfunction()

cmake_policy(POP)
