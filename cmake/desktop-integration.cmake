# Desktop entry, portfolio file type, icon theme sizes, AppStream metadata, man page and
# Debian copyright and changelog for Linux, and the Debian package built from the same
# install rules (`make package`).

set(TALLYLOOM_APP_ID org.tallyloom.Tallyloom)

# The website is written once, in the program's identity header.
file(STRINGS "${PROJECT_SOURCE_DIR}/src/core/util/app_info.hpp" _website_line REGEX "APP_WEBSITE = \"")
string(REGEX REPLACE ".*APP_WEBSITE = \"([^\"]*)\".*" "\\1" TALLYLOOM_WEBSITE "${_website_line}")

configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/${TALLYLOOM_APP_ID}.metainfo.xml.in"
               "${PROJECT_BINARY_DIR}/${TALLYLOOM_APP_ID}.metainfo.xml" @ONLY)

# Debian's copyright file in the machine-readable format, made of the program's own
# licence and its third-party notices, each indented as a field's continuation lines.
function(tallyloom_dep5_lines source out_var)
  file(READ "${source}" text)
  # Whole-text replacements, no lists: the texts hold semicolons.
  string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  # A blank line is written " ."; runs of them need more than one pass.
  while(text MATCHES "\n \n")
    string(REPLACE "\n \n" "\n .\n" text "${text}")
  endwhile()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()
tallyloom_dep5_lines("${PROJECT_SOURCE_DIR}/resources/EULA.txt" TALLYLOOM_EULA)
tallyloom_dep5_lines("${PROJECT_SOURCE_DIR}/resources/THIRD_PARTY_NOTICES.txt" TALLYLOOM_NOTICES)
configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/copyright.in" "${PROJECT_BINARY_DIR}/doc/copyright" @ONLY)
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/resources/EULA.txt" "${PROJECT_SOURCE_DIR}/resources/THIRD_PARTY_NOTICES.txt")

# The man page and the package's changelog go out compressed, without a time stamp or
# file name in the gzip header, so the same sources give the same bytes.
find_program(TALLYLOOM_GZIP gzip REQUIRED)
function(tallyloom_gzip source target)
  execute_process(COMMAND "${TALLYLOOM_GZIP}" -9 -n -c "${source}" OUTPUT_FILE "${target}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not compress ${source}")
  endif()
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/doc")
tallyloom_gzip("${PROJECT_SOURCE_DIR}/packaging/linux/tallyloom.1" "${PROJECT_BINARY_DIR}/doc/tallyloom.1.gz")
tallyloom_gzip("${PROJECT_SOURCE_DIR}/packaging/linux/changelog" "${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz")

install(FILES "packaging/linux/${TALLYLOOM_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${PROJECT_BINARY_DIR}/${TALLYLOOM_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
# The portfolio file type, recognised by its content; the desktop entry claims it.
install(FILES "packaging/linux/${TALLYLOOM_APP_ID}.mime.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/mime/packages" RENAME "${TALLYLOOM_APP_ID}.xml")
install(DIRECTORY resources/hicolor DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
install(FILES "${PROJECT_BINARY_DIR}/doc/tallyloom.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_BINARY_DIR}/doc/copyright" "${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tallyloom")
install(FILES packaging/linux/tallyloom.lintian-overrides
        DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME tallyloom)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyloom)
set(CPACK_PACKAGE_VENDOR "The Tallyloom developers")
set(CPACK_PACKAGE_CONTACT "The Tallyloom developers <hello@tallyloom.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "planner for projects, work packages, tasks and activities")
# Lines of at most 80 characters, as the control file's description wants them.
set(CPACK_PACKAGE_DESCRIPTION
    "Tallyloom plans a portfolio of work as a four-level hierarchy of projects,
work packages, tasks and activities, shown as a numbered tree beside a Kanban
board with the columns To Do, In Progress and Done.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TALLYLOOM_WEBSITE}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The first packaging of version 1.0; packaging/linux/changelog names the same version.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# Qt's own dialog and button texts in the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
# Library dependencies are read from the binary by dpkg-shlibdeps, never written by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
