# Install.cmake -- what `cmake --install` puts where: the five programs in
# bin/, the stand-ins and demo tools in libexec/koru/, sample configuration
# files and systemd units in share/koru/, the docs in share/doc/koru/.
include(GNUInstallDirs)

set(KORU_LIBEXEC_DIR ${CMAKE_INSTALL_LIBEXECDIR}/koru)
set(KORU_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/koru)

install(TARGETS koru_server koru_client vaultgate filegate playgate
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The stand-ins for the servers a site has (content manager, stream manager,
# FTP archive) and the tools the demo runs; none is needed in production.
foreach(tool cm_standin sm_standin copy_movie request_movie)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${KORU_LIBEXEC_DIR})
  endif()
endforeach()
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/ftp_archive/ftp_archive.py
        DESTINATION ${KORU_LIBEXEC_DIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/deploy/conf/ DESTINATION ${KORU_SHARE_DIR}/examples)
if(EXISTS ${PROJECT_SOURCE_DIR}/docs)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The units name the installed programs, so they are written at install
# time, when the prefix given to `cmake --install --prefix` is known.
file(GLOB KORU_UNIT_TEMPLATES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/deploy/systemd/*.service.in)
install(CODE "
  set(KORU_UNIT_TEMPLATES \"${KORU_UNIT_TEMPLATES}\")
  set(KORU_UNIT_WORK \"${PROJECT_BINARY_DIR}/systemd\")
  set(KORU_BINDIR_REL \"${CMAKE_INSTALL_BINDIR}\")
  set(KORU_DOCDIR_REL \"${CMAKE_INSTALL_DOCDIR}\")
  set(KORU_UNIT_DEST_REL \"${KORU_SHARE_DIR}/systemd\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallUnits.cmake\")
")
