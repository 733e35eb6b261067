# koru_rpcgen(<name> <name.x>)
# Runs rpcgen (-M: thread-safe stubs) on one protocol file and builds two
# static libraries, compiled as C without warnings: <name> with the XDR
# routines and client stubs (consumers include "<name>.h"), and <name>_svc
# with the server-side dispatch, for the stand-ins.
function(koru_rpcgen name x)
  get_filename_component(x_abs ${x} ABSOLUTE)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/rpcgen)
  file(MAKE_DIRECTORY ${gen})
  set(outs ${name}.h ${name}_xdr.c ${name}_clnt.c ${name}_svc.c)
  # rpcgen names the header it includes after its input file, so it runs on
  # a copy of the .x beside its outputs.
  add_custom_command(
    OUTPUT ${gen}/${name}.h ${gen}/${name}_xdr.c ${gen}/${name}_clnt.c ${gen}/${name}_svc.c
    COMMAND ${CMAKE_COMMAND} -E copy ${x_abs} ${name}.x
    COMMAND ${CMAKE_COMMAND} -E remove -f ${outs}
    COMMAND ${RPCGEN} -M -h -o ${name}.h ${name}.x
    COMMAND ${RPCGEN} -M -c -o ${name}_xdr.c ${name}.x
    COMMAND ${RPCGEN} -M -l -o ${name}_clnt.c ${name}.x
    COMMAND ${RPCGEN} -M -m -o ${name}_svc.c ${name}.x
    WORKING_DIRECTORY ${gen}
    DEPENDS ${x_abs}
    COMMENT "rpcgen ${name}.x"
    VERBATIM)

  add_library(${name} STATIC ${gen}/${name}.h ${gen}/${name}_xdr.c ${gen}/${name}_clnt.c)
  target_include_directories(${name} PUBLIC ${gen})
  target_link_libraries(${name} PUBLIC PkgConfig::TIRPC)
  target_compile_options(${name} PRIVATE -w)

  add_library(${name}_svc STATIC ${gen}/${name}_svc.c)
  target_link_libraries(${name}_svc PUBLIC ${name})
  target_compile_options(${name}_svc PRIVATE -w)
endfunction()
