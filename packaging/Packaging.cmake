# The Debian package (cpack -G DEB in a Linux build): both programs, the
# .desktop entry, the icon, the AppStream metainfo, the man pages, the
# command line's bash completion and the package's own copyright and
# changelog; its dependencies from dpkg-shlibdeps.
include(GNUInstallDirs)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(packed ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packed})

# Man pages (with the version in their footer) and the changelog are
# installed compressed, as Debian wants them.
foreach(page velmora velmora-cli)
  configure_file(${packaging}/${page}.1.in ${packed}/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${packed}/${page}.1.gz
    COMMAND gzip -9n -c ${packed}/${page}.1 > ${packed}/${page}.1.gz
    DEPENDS ${packed}/${page}.1)
  list(APPEND packed_files ${packed}/${page}.1.gz)
endforeach()
# The release's version from project(), as everywhere.
configure_file(${packaging}/changelog.in ${packed}/changelog @ONLY)
configure_file(${packaging}/org.velmora.Velmora.metainfo.xml.in
               ${packed}/org.velmora.Velmora.metainfo.xml @ONLY)
add_custom_command(OUTPUT ${packed}/changelog.gz
  COMMAND gzip -9n -c ${packed}/changelog > ${packed}/changelog.gz
  DEPENDS ${packed}/changelog)
add_custom_target(velmora_packaging ALL DEPENDS ${packed_files} ${packed}/changelog.gz)

install(FILES ${packed}/velmora.1.gz ${packed}/velmora-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where bash-completion loads it on demand, by the command's name.
install(FILES ${packaging}/velmora-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velmora-cli)
install(FILES ${packed}/org.velmora.Velmora.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging}/copyright ${packed}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Velmora developers")
set(CPACK_PACKAGE_CONTACT "The Velmora developers <developers@velmora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find the new entries of a number list")
set(CPACK_PACKAGE_DESCRIPTION
  "Given an old number file and a new one, plus entries typed or pasted into
its text box, Velmora writes every entry of the new data that the old data
lacks to an output file: duplicates removed, letter case ignored, in the
locale's text order. It has a window (in Simplified Chinese) and a command
line, velmora-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
include(CPack)
