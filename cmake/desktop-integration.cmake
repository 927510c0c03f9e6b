# Desktop entry, icon theme sizes, AppStream metadata and man page for Linux, and the
# Debian package built from the same install rules (`make package`).

set(TALLYLOOM_APP_ID org.tallyloom.Tallyloom)

# The website is written once, in the program's identity header.
file(STRINGS "${PROJECT_SOURCE_DIR}/src/core/util/app_info.hpp" _website_line REGEX "APP_WEBSITE = \"")
string(REGEX REPLACE ".*APP_WEBSITE = \"([^\"]*)\".*" "\\1" TALLYLOOM_WEBSITE "${_website_line}")

configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/${TALLYLOOM_APP_ID}.metainfo.xml.in"
               "${PROJECT_BINARY_DIR}/${TALLYLOOM_APP_ID}.metainfo.xml" @ONLY)

install(FILES "packaging/linux/${TALLYLOOM_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${PROJECT_BINARY_DIR}/${TALLYLOOM_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(DIRECTORY resources/hicolor DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
install(FILES packaging/linux/tallyloom.1 DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyloom)
set(CPACK_PACKAGE_VENDOR "The Tallyloom developers")
set(CPACK_PACKAGE_CONTACT "The Tallyloom developers <hello@tallyloom.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "planner for projects, work packages, tasks and activities")
set(CPACK_PACKAGE_DESCRIPTION
    "Tallyloom plans a portfolio of work as a four-level hierarchy of projects, work packages, tasks and activities, shown as a numbered tree beside a Kanban board with the columns To Do, In Progress and Done.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TALLYLOOM_WEBSITE}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Library dependencies are read from the binary by dpkg-shlibdeps, never written by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
