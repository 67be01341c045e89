# Install rules and the package of the call library, included at the end of
# src/autocall/CMakeLists.txt (its source properties apply here too).
#
#   include/autocall/autocall.h          the library's header
#   include/autocall/platform/*.h        the layer's headers it includes and the
#                                        class registry, registry.h (POSIX)
#   lib/libautocall.a, libautocall.so.0  static and shared library; the shared
#                                        one exports the dh* functions only
#   lib/libautocall-platform.a, .so.0    the portable layer (POSIX), one copy
#                                        of its state for the library and the
#                                        program: BSTRs, VARIANTs, COM
#   bin/autocall.dll, lib/libautocall.dll.a  the DLL and its import library (Windows)
#   lib/cmake/autocall/                  find_package(autocall): autocall::autocall
#                                        (shared), autocall::autocall_static
#   lib/pkgconfig/autocall.pc            pkg-config: the shared libraries
#   lib/pkgconfig/autocall-static.pc     pkg-config: the static archives
# Everything is in the install component "autocall".
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QV_AUTOCALL_SOVERSION 0)
set(_qv_component COMPONENT autocall)
set(_qv_includes $<BUILD_INTERFACE:${QV_SRC_DIR}>
                 $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
                 $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/autocall>)

# The sources of an existing target, as absolute paths.
function(qv_target_sources_abs target out)
  get_target_property(_files ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  set(_abs "")
  foreach(_f IN LISTS _files)
    if(NOT IS_ABSOLUTE "${_f}")
      set(_f "${_dir}/${_f}")
    endif()
    list(APPEND _abs "${_f}")
  endforeach()
  set(${out} "${_abs}" PARENT_SCOPE)
endfunction()

# The static libraries are the build's own targets, with include paths that
# also hold once installed.
set_property(TARGET autocall PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${_qv_includes})
set_target_properties(autocall PROPERTIES EXPORT_NAME autocall_static)
# The archives hold C++ code: a consumer that links with the C driver (a
# C-only project) gets the C++ runtime with them.
target_link_libraries(autocall INTERFACE $<$<NOT:$<LINK_LANGUAGE:CXX>>:stdc++>)
set(_qv_install_targets autocall)

qv_target_sources_abs(autocall _qv_autocall_sources)
add_library(autocall_shared SHARED ${_qv_autocall_sources})
set_target_properties(autocall_shared PROPERTIES
  OUTPUT_NAME autocall EXPORT_NAME autocall
  VERSION ${PROJECT_VERSION} SOVERSION ${QV_AUTOCALL_SOVERSION})
target_include_directories(autocall_shared PUBLIC ${_qv_includes})
list(APPEND _qv_install_targets autocall_shared)
# As for the static libraries: objects written in C carry no C++ type
# information, so the sanitizer's vptr check does not apply to them.
if(QV_SANITIZE)
  target_compile_options(autocall_shared PRIVATE -fno-sanitize=vptr)
endif()

if(WIN32)
  # autocall.dll with the import library libautocall.dll.a
  set_target_properties(autocall_shared PROPERTIES PREFIX "" IMPORT_PREFIX lib)
  target_link_libraries(autocall_shared PUBLIC ole32 oleaut32 uuid)
  # The DLL exports the functions autocall.h declares, listed from the
  # header itself so that the list cannot fall behind.
  file(STRINGS ${QV_SRC_DIR}/autocall/autocall.h _qv_decls REGEX "^[A-Za-z_ *]+ dh[A-Za-z]+\\(")
  set(_qv_def "EXPORTS\n")
  foreach(_qv_decl IN LISTS _qv_decls)
    string(REGEX MATCH "dh[A-Za-z]+\\(" _qv_name "${_qv_decl}")
    string(REPLACE "(" "" _qv_name "${_qv_name}")
    string(APPEND _qv_def "  ${_qv_name}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/autocall.def CONTENT "${_qv_def}")
  target_sources(autocall_shared PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/autocall.def)
else()
  # The layer: the build's static library under a name of its own, and a
  # shared one that the shared library and the program share.
  set_property(TARGET platform PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${_qv_includes})
  set_target_properties(platform PROPERTIES OUTPUT_NAME autocall-platform
                                            EXPORT_NAME platform_static)
  # linked last, so it carries the C++ runtime for a C driver too
  target_link_libraries(platform INTERFACE $<$<NOT:$<LINK_LANGUAGE:CXX>>:stdc++> m)
  qv_target_sources_abs(platform _qv_platform_sources)
  add_library(platform_shared SHARED ${_qv_platform_sources})
  set_target_properties(platform_shared PROPERTIES
    OUTPUT_NAME autocall-platform EXPORT_NAME platform
    VERSION ${PROJECT_VERSION} SOVERSION ${QV_AUTOCALL_SOVERSION})
  target_include_directories(platform_shared PUBLIC ${_qv_includes})
  if(QV_SANITIZE)
    target_compile_options(platform_shared PRIVATE -fno-sanitize=vptr)
  endif()
  target_link_libraries(platform_shared PUBLIC Threads::Threads)
  target_link_libraries(autocall_shared PUBLIC platform_shared)
  # Each shared library exports its documented API under a version node of
  # its own, and nothing else.
  foreach(_qv_lib autocall_shared:autocall.map platform_shared:autocall-platform.map)
    string(REPLACE ":" ";" _qv_pair ${_qv_lib})
    list(GET _qv_pair 0 _qv_target)
    list(GET _qv_pair 1 _qv_map)
    target_link_options(${_qv_target} PRIVATE
                        -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/${_qv_map})
    set_property(TARGET ${_qv_target} APPEND PROPERTY LINK_DEPENDS
                 ${PROJECT_SOURCE_DIR}/cmake/${_qv_map})
  endforeach()
  # libautocall.so finds the layer beside itself, wherever the tree is
  # installed, and --as-needed keeps it because the library calls into it.
  set_target_properties(autocall_shared PROPERTIES INSTALL_RPATH "$ORIGIN")
  list(APPEND _qv_install_targets platform platform_shared)
endif()

install(TARGETS ${_qv_install_targets} EXPORT autocallTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} ${_qv_component}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} ${_qv_component} NAMELINK_COMPONENT autocall
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${_qv_component})
install(FILES ${QV_SRC_DIR}/autocall/autocall.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/autocall ${_qv_component})
if(WIN32)
  install(FILES ${QV_SRC_DIR}/platform/ole.h ${QV_SRC_DIR}/platform/langcheck.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/autocall/platform ${_qv_component})
else()
  install(FILES ${QV_SRC_DIR}/platform/ole.h ${QV_SRC_DIR}/platform/langcheck.h
                ${QV_SRC_DIR}/platform/oleapi.h
                ${QV_SRC_DIR}/platform/wintypes.h ${QV_SRC_DIR}/platform/interfaces.h
                ${QV_SRC_DIR}/platform/registry.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/autocall/platform ${_qv_component})
endif()

set(QV_AUTOCALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/autocall)
install(EXPORT autocallTargets NAMESPACE autocall:: DESTINATION ${QV_AUTOCALL_CMAKEDIR}
        ${_qv_component})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/autocallConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/autocallConfig.cmake INSTALL_DESTINATION ${QV_AUTOCALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/autocallConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/autocallConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/autocallConfigVersion.cmake
        DESTINATION ${QV_AUTOCALL_CMAKEDIR} ${_qv_component})

# pkg-config: the shared libraries; --static adds what the archives need.
if(WIN32)
  set(QV_PC_LIBS "-lautocall")
  set(QV_PC_LIBS_PRIVATE "-lole32 -loleaut32 -luuid")
else()
  set(QV_PC_LIBS "-lautocall -lautocall-platform")
  set(QV_PC_LIBS_PRIVATE "-lstdc++ -lm -pthread")
endif()
# The file finds the prefix from its own place, so that it holds wherever
# the tree is installed (cmake --install --prefix).
file(RELATIVE_PATH QV_PC_PREFIX_FROM_PCDIR /qv/${CMAKE_INSTALL_LIBDIR}/pkgconfig /qv)
configure_file(${PROJECT_SOURCE_DIR}/cmake/autocall.pc.in ${CMAKE_CURRENT_BINARY_DIR}/autocall.pc
               @ONLY)
# autocall-static.pc names the archives themselves, so that a linker that
# finds the shared libraries beside them still takes the static ones.
if(WIN32)
  set(QV_PC_STATIC_LIBS "\${libdir}/libautocall.a")
else()
  set(QV_PC_STATIC_LIBS "\${libdir}/libautocall.a \${libdir}/libautocall-platform.a")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/autocall-static.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/autocall-static.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/autocall.pc ${CMAKE_CURRENT_BINARY_DIR}/autocall-static.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig ${_qv_component})
