# SPDX-License-Identifier: MIT
# Manual pages, bash completion and the Debian package (cpack -G DEB).
include(GNUInstallDirs)
find_program(GZIP_PROGRAM gzip REQUIRED)

# Manual pages and the Debian changelog are installed compressed, as Debian
# wants them: gzip -9n, so the bytes do not depend on the build time.
set(_vur_pkg ${CMAKE_SOURCE_DIR}/packaging)
set(_vur_gz "")
foreach(_f vurc.1 vur.1 changelog)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${_f}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${GZIP_PROGRAM} -9n -c ${_vur_pkg}/${_f} > ${CMAKE_BINARY_DIR}/packaging/${_f}.gz
    DEPENDS ${_vur_pkg}/${_f} VERBATIM)
  list(APPEND _vur_gz ${CMAKE_BINARY_DIR}/packaging/${_f}.gz)
endforeach()
add_custom_target(vur_packaging_files ALL DEPENDS ${_vur_gz})

install(FILES ${CMAKE_BINARY_DIR}/packaging/vurc.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET vur)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/vur.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# The completion's archive extensions come from the format table.
add_executable(vurc_completion_gen ${CMAKE_SOURCE_DIR}/src/cli/gen/completion_main.cpp)
target_link_libraries(vurc_completion_gen PRIVATE vurcore)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/vurc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND vurc_completion_gen ${_vur_pkg}/vurc.bash-completion ${CMAKE_BINARY_DIR}/packaging/vurc
  DEPENDS vurc_completion_gen ${_vur_pkg}/vurc.bash-completion VERBATIM)
add_custom_target(vurc_completion ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/vurc)
install(FILES ${CMAKE_BINARY_DIR}/packaging/vurc DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${_vur_pkg}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vur)
set(CPACK_PACKAGE_VENDOR "The VUR developers")
set(CPACK_PACKAGE_CONTACT "VUR developers <vur@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file archiver for VUR, ZIP and Quake PAK archives")
set(CPACK_PACKAGE_DESCRIPTION "VUR creates archives in its own format VUR2 with the Store, FENO, BZip2
and PPMd methods and data filters, and lists, extracts and tests ZIP
archives (Deflate, Deflate64, DCL Implode, BZip2, PPMd), Quake PAK
archives, single FENO and DRAV files, the older VUR container and
self-extracting files. It comes as a Qt window (vur) and a command-line
tool (vurc) with a manual page and bash completion.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
include(CPack)
