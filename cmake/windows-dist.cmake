# Install rules of the Windows deployment folder (component windows-dist), included from the top
# CMakeLists.txt for a Windows build with the desktop program.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
set(KELTA_DIST_COMPONENT windows-dist)
install(TARGETS Kelta_Export_LUMO_KELTA kelta-export RUNTIME DESTINATION . COMPONENT ${KELTA_DIST_COMPONENT}
        EXCLUDE_FROM_ALL)

# The Qt DLLs the program links and the plugins it loads: the windows platform and the Windows
# style of the current system.
foreach(module IN ITEMS Core Gui Widgets)
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION . COMPONENT ${KELTA_DIST_COMPONENT} EXCLUDE_FROM_ALL)
endforeach()
get_target_property(kelta_qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT kelta_qt_core_dll)
    get_target_property(kelta_qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(kelta_qt_prefix "${kelta_qt_core_dll}" DIRECTORY)
get_filename_component(kelta_qt_prefix "${kelta_qt_prefix}" DIRECTORY)
set(KELTA_QT_PLUGIN_DIR ${kelta_qt_prefix}/plugins CACHE PATH "Qt plugins of the Windows SDK")
install(FILES ${KELTA_QT_PLUGIN_DIR}/platforms/qwindows.dll DESTINATION platforms
        COMPONENT ${KELTA_DIST_COMPONENT} EXCLUDE_FROM_ALL)
install(FILES ${KELTA_QT_PLUGIN_DIR}/styles/qwindowsvistastyle.dll DESTINATION styles
        COMPONENT ${KELTA_DIST_COMPONENT} EXCLUDE_FROM_ALL)

# The compiler's runtime DLLs that Qt's DLLs and the desktop program need.
set(kelta_runtime_dlls)
foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE found
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
        find_file(found_${dll} ${dll} PATHS /usr/${KELTA_MINGW_TRIPLET}/lib /usr/lib/gcc/${KELTA_MINGW_TRIPLET}
                  PATH_SUFFIXES 12-posix NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
        set(found ${found_${dll}})
    endif()
    if(NOT found OR NOT EXISTS "${found}")
        message(FATAL_ERROR "MinGW runtime DLL ${dll} not found")
    endif()
    file(REAL_PATH "${found}" found)
    list(APPEND kelta_runtime_dlls ${found})
endforeach()
set(KELTA_MINGW_RUNTIME_DLLS ${kelta_runtime_dlls} CACHE INTERNAL "")
install(FILES ${kelta_runtime_dlls} DESTINATION . COMPONENT ${KELTA_DIST_COMPONENT} EXCLUDE_FROM_ALL)
