# Installation: the two shared libraries, the headers a host includes, the
# example program and a CMake package, so that a host project finds the
# library with find_package(volumemodeler CONFIG REQUIRED).
#
# Layout under the prefix:
#   lib/libvolumemodeler.so*, lib/libzelhost.so*
#   include/volumemodeler/*.h, include/host/*.h   (one include folder, so
#       <volumemodeler/...> and <host/...> resolve as in the source tree)
#   lib/cmake/volumemodeler/                       (the package)
#   bin/volumemodeler_example                      (when examples are built)
#
# No installed header includes OpenVDB or oneTBB: the library links them
# privately, so the package asks a consumer for no OpenVDB, oneTBB or CGAL.
# (CMake still records them by name as the shared library's runtime
# dependencies, for the linker's search path; a consumer without such
# targets ignores those names.)
include(CMakePackageConfigHelpers)

set(VM_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/volumemodeler)

set_target_properties(zelhost volumemodeler PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  # libvolumemodeler finds libzelhost beside itself.
  INSTALL_RPATH "$ORIGIN")

install(TARGETS zelhost volumemodeler EXPORT volumemodelerTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The exported interface and the platform layer's headers, which the exported
# headers include and through which a host builds its meshes and bodies.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/volumemodeler
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

if(TARGET volumemodeler_example)
  # The example runs from the prefix: it finds the libraries in ../lib.
  file(RELATIVE_PATH vm_bin_to_lib
    ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(volumemodeler_example PROPERTIES INSTALL_RPATH "$ORIGIN/${vm_bin_to_lib}")
  install(TARGETS volumemodeler_example RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT volumemodelerTargets
  NAMESPACE volumemodeler::
  DESTINATION ${VM_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/volumemodelerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/volumemodelerConfig.cmake
  INSTALL_DESTINATION ${VM_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/volumemodelerConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/volumemodelerConfig.cmake
  ${PROJECT_BINARY_DIR}/volumemodelerConfigVersion.cmake
  DESTINATION ${VM_INSTALL_CMAKEDIR})
