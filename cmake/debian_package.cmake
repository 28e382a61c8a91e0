# What `cmake --install` puts beside the programs on Linux, and the .deb:
# the desktop integration, the manual pages, and what Debian's policy asks
# of a package (its copyright and changelog, compressed manuals, stripped
# programs).

# gzip -9n, as Debian compresses: the smallest, with neither the file's
# name nor its time inside, so that the same sources make the same package.
find_program(QUORVEL_GZIP gzip REQUIRED)
function(quorvel_install_compressed source destination)
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_BINARY_DIR}/compressed/${name})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                     COMMAND ${QUORVEL_GZIP} -9nf ${copy}
                     DEPENDS ${source} VERBATIM)
  string(MAKE_C_IDENTIFIER "compressed_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()

install(FILES data/com.quorvel.restore.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/com.quorvel.restore.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES data/com.quorvel.restore.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
quorvel_install_compressed(${CMAKE_SOURCE_DIR}/cli/quorvel-restore-cli.1 ${CMAKE_INSTALL_MANDIR}/man1)
if(QUORVEL_BUILD_UI)
  quorvel_install_compressed(${CMAKE_SOURCE_DIR}/ui/quorvel-restore.1 ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# share/doc/quorvel-restore, where Debian looks for them
install(FILES data/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
quorvel_install_compressed(${CMAKE_SOURCE_DIR}/data/debian/changelog ${CMAKE_INSTALL_DOCDIR})

set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # dependencies computed from the binaries
# Qt loads its platform plugins and its translations at run time, out of
# sight of the computation.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)  # the symbols stay in the build, for its debugger
set(CPACK_GENERATOR DEB)
