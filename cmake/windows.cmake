# The Windows build (cmake/mingw-w64-x86_64.cmake): what differs from the
# Linux one at the top level. The price server is not ported; the window is
# native Win32 (terminal/, PRELUME_WINDOWS); the programs and tests run under
# Wine through CTest's emulator.
set(PRELUME_WINDOWS ON)
set(PRELUME_SERVER OFF CACHE BOOL "The price server is not built for Windows" FORCE)

# Unicode Win32 API (the W functions); no min/max macros from windows.h.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

set(PRELUME_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix CACHE PATH "Wine prefix of the Windows tests")
set(PRELUME_WINESERVER_LINGER 60)
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# zlib linked in (libz.a), not zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
