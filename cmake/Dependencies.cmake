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
