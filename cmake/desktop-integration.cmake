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
#
# Its name rule (*.json) belongs only in the database that also holds the system's own
# types: the package's, under the prefix /usr, where one database is built from
# /usr/share/mime/packages. An install elsewhere (~/.local for one user, /usr/local)
# builds a database of its own, which Qt and GLib consult first: there a *.json rule
# would make every JSON file a portfolio without a look at its content, because Qt reads
# no further database once one has matched the name. Such an install gets the file type
# without the rule, and portfolios are told by their content alone (GLib reads the
# content of *.json files too; Qt names them by their name, application/json).
set(_mime_source "${PROJECT_SOURCE_DIR}/packaging/linux/${TALLYLOOM_APP_ID}.mime.xml")
file(READ "${_mime_source}" _mime_text)
string(REGEX REPLACE "\n[ ]*<!-- Portfolios are saved as[^>]*-->\n[ ]*<glob pattern=\"\\*\\.json\"/>" ""
       _mime_own_database "${_mime_text}")
if(_mime_own_database STREQUAL _mime_text)
  message(FATAL_ERROR "The *.json rule of ${_mime_source} was not found")
endif()
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/mime-own-database/${TALLYLOOM_APP_ID}.mime.xml"
     CONTENT "${_mime_own_database}" @ONLY)
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_mime_source}")
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"(^|/)usr/?\$\")
    set(_tallyloom_mime \"${_mime_source}\")
  else()
    set(_tallyloom_mime \"${PROJECT_BINARY_DIR}/mime-own-database/${TALLYLOOM_APP_ID}.mime.xml\")
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/mime/packages\" TYPE FILE
       RENAME \"${TALLYLOOM_APP_ID}.xml\" FILES \"\${_tallyloom_mime}\")
")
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
