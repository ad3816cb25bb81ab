# What `cmake --install` places under the prefix, and the Debian package
# `cpack -G DEB` makes of it. The desktop entry is what registers the
# program's link schemes (mivoisov3:, mivooscv5:, mivomtg:) with the desktop.
include(GNUInstallDirs)

if(TARGET mivoiso)
  install(TARGETS mivoiso RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS mivoiso_program RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/mivoiso)
endif()
install(FILES resources/mivoiso.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/mivoiso.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The command catalogue (also built into the program) for controller authors,
# and the scenarios `--scenario` takes.
install(FILES resources/allOscCommands.csv DESTINATION ${CMAKE_INSTALL_DATADIR}/mivoiso)
install(FILES docs/example-scenario.json docs/first-run.json DESTINATION ${CMAKE_INSTALL_DATADIR}/mivoiso/scenarios)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md" PATTERN "*.json" PATTERN "*.png")

set(CPACK_PACKAGE_NAME mivoiso)
set(CPACK_PACKAGE_VENDOR "MivoISO developers")
set(CPACK_PACKAGE_CONTACT "MivoISO developers <mivoiso@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Meeting production tool: ISO outputs, OSC control, talkback")
set(CPACK_PACKAGE_DESCRIPTION "Joins a video meeting and turns it into production sources and controls: isolated video and audio outputs per participant (screen, SRT, recording), OSC control over UDP, talkback and a virtual camera.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY mivoiso)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# The package depends on the shared libraries the program links, as found.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# After installing and after removing, the desktop is told of the entry's link
# schemes and the icon (one script under both names).
foreach(step postinst postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/update-desktop.sh ${CMAKE_BINARY_DIR}/debian/${step} COPYONLY)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/${step})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
