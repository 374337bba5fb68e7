# Installing the programs (cmake --install), and the Debian package made of what is
# installed (cpack -G DEB in the build folder): the three programs in bin/ with
# vend-make-demo, the help file and the demo data in share/vend/ (where the programs look
# for them when the current directory has none), the manual pages vend(1) and vendfile(1),
# and the bash completion of vendfile.
include(GNUInstallDirs)

install(TARGETS vend vendfile vendkeys RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/make-demo.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME vend-make-demo)
install(FILES ${CMAKE_SOURCE_DIR}/HELP.HLP DESTINATION ${CMAKE_INSTALL_DATADIR}/vend)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vend/demo
        FILES_MATCHING PATTERN "*.csv")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vendfile.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vendfile)

# The manual pages, compressed as Debian keeps them.
set(vend_man_pages "")
foreach(page vend vendfile)
  set(out ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/docs/man/${page}.1 > ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}.1
    COMMENT "Compressing the manual page ${page}(1)")
  list(APPEND vend_man_pages ${out})
endforeach()
add_custom_target(vend_man_pages ALL DEPENDS ${vend_man_pages})
install(FILES ${vend_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(PROJECT_VERSION)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
else()
  set(CPACK_PACKAGE_VERSION 1.0.0)
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vend)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard-driven vendor maintenance on the text screen")
set(CPACK_PACKAGE_DESCRIPTION
    "Vendors, payment-terms codes, products carried, tagging and printed reports (PDF, CSV, label sheets, CUPS queues) in a 25 x 80 terminal, on the binary data files an office suite shares between stations; with vendfile, the data-file utility.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The vend maintainers <vend@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The libraries the programs link, found by dpkg-shlibdeps; the font the PDFs are drawn in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client, bash-completion, man-db")
include(CPack)
