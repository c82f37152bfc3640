# What a host's build finds the installed library by: a pkg-config module and a CMake package.
include(CMakePackageConfigHelpers)

# The modules of the Debian packages that the library links; Boost's regex has none.
set(HEARTHCORE_PC_REQUIRES_PRIVATE
    "libcares libcrypto++ libcurl jsoncpp libxml-2.0 liblzma minizip libplist-2.0 sqlite3 libutf8proc zlib")
set(HEARTHCORE_PC_LIBS_PRIVATE "-lboost_regex -pthread")
file(RELATIVE_PATH HEARTHCORE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" HEARTHCORE_PC_TO_PREFIX "${HEARTHCORE_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/packaging/hearthcore.pc.in ${PROJECT_BINARY_DIR}/hearthcore.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/hearthcore.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(HEARTHCORE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Hearthcore)
install(EXPORT HearthcoreTargets NAMESPACE Hearthcore:: DESTINATION ${HEARTHCORE_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/packaging/HearthcoreConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/HearthcoreConfig.cmake INSTALL_DESTINATION ${HEARTHCORE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/HearthcoreConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/HearthcoreConfig.cmake ${PROJECT_BINARY_DIR}/HearthcoreConfigVersion.cmake
        DESTINATION ${HEARTHCORE_CMAKE_DIR})
