# Tests of the installed program and its documentation:
# - packaging/install: `cmake --install` into a staging prefix, the layout
#   there, and a compressed round trip through <prefix>/bin/varkel run from
#   another directory;
# - packaging/manual: the manual page is free of groff warnings and renders;
# - packaging/guide: every example of docs/job-language.md and the README's
#   tour, run as written with the installed varkel, prints exactly what the
#   document shows;
# - packaging/examples: every installed example job, run from a copy of the
#   installed examples folder in an empty directory once varkel-example-out
#   is made there, exits 0; run in the examples folder as installed, it
#   fails and writes nothing there;
# - packaging/completion: what the bash completion offers at a prompt;
# - packaging/version: the banner, --version, the manual and debian/changelog
#   show the version of cmake/Version.cmake.
# The ones that install share the build directory's install manifest, so they
# never run at the same time.

set(VARKEL_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

add_test(NAME packaging/install
  COMMAND bash ${VARKEL_PACKAGING_DIR}/install_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
add_test(NAME packaging/manual
  COMMAND bash ${VARKEL_PACKAGING_DIR}/manual_test.sh ${CMAKE_SOURCE_DIR}/man/varkel.1)
add_test(NAME packaging/guide
  COMMAND bash ${VARKEL_PACKAGING_DIR}/guide_test.sh ${CMAKE_BINARY_DIR}
    ${CMAKE_SOURCE_DIR}/docs/job-language.md ${CMAKE_SOURCE_DIR}/README.md)
add_test(NAME packaging/examples
  COMMAND bash ${VARKEL_PACKAGING_DIR}/examples_test.sh --install ${CMAKE_BINARY_DIR})
add_test(NAME packaging/completion
  COMMAND bash ${VARKEL_PACKAGING_DIR}/completion_test.sh
    ${CMAKE_SOURCE_DIR}/editor/bash-completion/varkel $<TARGET_FILE_DIR:varkel>)
add_test(NAME packaging/version
  COMMAND bash ${VARKEL_PACKAGING_DIR}/version_test.sh
    "${VARKEL_VERSION}" ${VARKEL_PACKAGE_VERSION}
    ${CMAKE_SOURCE_DIR} $<TARGET_FILE:varkel>)

# A guard against a hung run, not a measure of speed.
set_tests_properties(packaging/install packaging/manual packaging/guide
  packaging/examples packaging/completion packaging/version
  PROPERTIES LABELS packaging TIMEOUT 900)
set_tests_properties(packaging/install packaging/guide packaging/examples
  PROPERTIES RESOURCE_LOCK varkel_install_manifest)
set_tests_properties(packaging/manual PROPERTIES SKIP_RETURN_CODE 77)
