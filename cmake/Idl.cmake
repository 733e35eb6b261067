# koru_idl(<target> <file.idl> [INCLUDES dir...] [DEPENDS target...])
# Runs omniidl (C++ back end, with tie templates) on one IDL file and builds a
# static library of its stubs and skeletons. Consumers include "<name>.hh".
function(koru_idl target idl)
  cmake_parse_arguments(ARG "" "" "INCLUDES;DEPENDS" ${ARGN})
  get_filename_component(idl_abs ${idl} ABSOLUTE)
  get_filename_component(stem ${idl} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/idl_${target})
  file(MAKE_DIRECTORY ${out})
  set(incs -I${CMAKE_CURRENT_SOURCE_DIR})
  foreach(dir ${ARG_INCLUDES})
    get_filename_component(dir_abs ${dir} ABSOLUTE)
    list(APPEND incs -I${dir_abs})
  endforeach()
  add_custom_command(
    OUTPUT ${out}/${stem}.hh ${out}/${stem}SK.cc
    COMMAND ${OMNIIDL} -bcxx -Wbtp -C${out} ${incs} ${idl_abs}
    DEPENDS ${idl_abs}
    IMPLICIT_DEPENDS CXX ${idl_abs}
    COMMENT "omniidl ${stem}.idl"
    VERBATIM)
  add_library(${target} STATIC ${out}/${stem}.hh ${out}/${stem}SK.cc)
  # Generated headers are not ours to warn about.
  target_include_directories(${target} SYSTEM PUBLIC ${out})
  target_link_libraries(${target} PUBLIC PkgConfig::OMNIORB ${ARG_DEPENDS})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
