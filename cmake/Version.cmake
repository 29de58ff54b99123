# The version, written here and nowhere else. The program's banner and its
# --version text receive it as a compile definition; the Debian package
# version is the same text with a tilde for the blank (0.60~beta sorts before
# a later 0.60); the manual's header and debian/changelog's top entry are
# checked against it by the test packaging/version.
set(VARKEL_VERSION "0.60 beta")

string(REPLACE " " "~" VARKEL_PACKAGE_VERSION "${VARKEL_VERSION}")
# The numeric part, for CMake's own project version.
string(REGEX MATCH "^[0-9]+(\\.[0-9]+)*" VARKEL_NUMERIC_VERSION "${VARKEL_VERSION}")
