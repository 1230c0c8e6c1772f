# The Debian package of the program: what `scripts/package` builds with CPack.
# Only the program, its icons and its desktop entry are installed; tests,
# benchmarks and fuzz targets have no install rules.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvale)
set(CPACK_PACKAGE_VENDOR "K-Vale")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "market replay and backtesting on price charts")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_LIST_DIR}/description.txt)
set(CPACK_PACKAGE_CONTACT "K-Vale developers <dev@kvale.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)  # the debug-symbol package below strips, after copying
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kvale_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# Runtime libraries are read off the binary by dpkg-shlibdeps, so the package
# never names a development package and follows the libraries it really links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads the X cursor library by name when it is there, for the desktop's cursor
# theme, and falls back to plain X cursors when it is not: wanted, not needed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libxcursor1)

# The shipped binary is stripped; its debug symbols go to a separate
# kvale-dbgsym package (.ddeb) next to it, found by build id.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

# Files and directories as Debian expects them however the checkout's umask was.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
