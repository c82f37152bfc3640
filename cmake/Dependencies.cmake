# Third-party libraries, all from the system (scripts/packages.txt).

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost REQUIRED COMPONENTS regex)

pkg_check_modules(cares REQUIRED IMPORTED_TARGET libcares)
pkg_check_modules(cryptopp REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(curl REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(jsoncpp REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(libxml2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(lzma REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(minizip REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(plist REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(sqlite REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(utf8proc REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(zlib REQUIRED IMPORTED_TARGET zlib)

# The LZMA SDK ships its decoder as source, which is built into the library as it stands.
find_file(LZMA_SDK_DECODER LzmaDec.c PATHS /usr/include/lzma NO_DEFAULT_PATH REQUIRED)
add_library(lzma_sdk_decoder OBJECT ${LZMA_SDK_DECODER})
target_compile_options(lzma_sdk_decoder PRIVATE -w)  # not our code

# For the stand-ins only.
pkg_check_modules(httplib REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(openssl REQUIRED IMPORTED_TARGET openssl)
