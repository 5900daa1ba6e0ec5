# Finds the libraries that the library and its platform layer build on.
# OpenVDB ships its CMake find module in its own folder of the library directory.
find_path(VM_OPENVDB_MODULE_DIR FindOpenVDB.cmake
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/OpenVDB /usr/lib/cmake/OpenVDB /usr/local/lib/cmake/OpenVDB
  NO_DEFAULT_PATH)
if(VM_OPENVDB_MODULE_DIR)
  list(APPEND CMAKE_MODULE_PATH ${VM_OPENVDB_MODULE_DIR})
endif()
find_package(TBB CONFIG REQUIRED)
find_package(OpenVDB REQUIRED)
find_package(Threads REQUIRED)
# The VDB import verifies compressed voxel data with the decompressors that
# OpenVDB's reader uses.
find_package(ZLIB REQUIRED)
find_path(VM_BLOSC_INCLUDE_DIR blosc.h REQUIRED)
find_library(VM_BLOSC_LIBRARY blosc REQUIRED)
add_library(vm_blosc UNKNOWN IMPORTED)
set_target_properties(vm_blosc PROPERTIES IMPORTED_LOCATION ${VM_BLOSC_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${VM_BLOSC_INCLUDE_DIR})
