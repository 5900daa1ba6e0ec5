# Installs the build tree into a fresh prefix, checks that the installed
# package asks a consumer for no OpenVDB, builds the consumer project against
# that prefix alone and runs it; runs the installed example from the prefix
# when it was built.
#
# Variables (-D): VM_BUILD_DIR, VM_CONSUMER_SOURCE, VM_WORK_DIR,
# VM_CXX_COMPILER, VM_BUILD_TYPE, VM_GENERATOR, VM_CXX_FLAGS, VM_LINK_FLAGS.
cmake_minimum_required(VERSION 3.20)

function(vm_run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${VM_WORK_DIR}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(vm_out "${out}" PARENT_SCOPE)
  set(vm_err "${err}" PARENT_SCOPE)
endfunction()

# Fails when a line of one of the files matches regex.
function(vm_refuse what regex)
  foreach(f ${ARGN})
    file(STRINGS ${f} hits REGEX "${regex}")
    if(hits)
      message(FATAL_ERROR "${what}: ${f}: ${hits}")
    endif()
  endforeach()
endfunction()

set(prefix ${VM_WORK_DIR}/prefix)
file(REMOVE_RECURSE ${VM_WORK_DIR})
file(MAKE_DIRECTORY ${VM_WORK_DIR})

vm_run("install" ${CMAKE_COMMAND} --install ${VM_BUILD_DIR} --prefix ${prefix})

# The installed interface stands without OpenVDB: no header includes it, and
# the package neither looks for the library's private dependencies nor puts
# them into a target's interface.
file(GLOB_RECURSE headers ${prefix}/include/*)
vm_refuse("installed header includes a private dependency"
  "#[ \t]*include[ \t]*[<\"](openvdb|tbb|oneapi|CGAL|boost)/" ${headers})
file(GLOB package_files ${prefix}/lib*/cmake/volumemodeler/*.cmake)
if(NOT package_files)
  message(FATAL_ERROR "no CMake package under ${prefix}")
endif()
vm_refuse("package asks for a private dependency"
  "(find_dependency|find_package|INTERFACE_[A-Z_]+ ).*(OpenVDB|openvdb|TBB|tbb|CGAL)" ${package_files})

# The consumer finds only the package in the prefix; OpenVDB, oneTBB and CGAL
# are made unfindable, so a package that asked for them fails here.
vm_run("consumer configure" ${CMAKE_COMMAND}
  -S ${VM_CONSUMER_SOURCE} -B ${VM_WORK_DIR}/build -G ${VM_GENERATOR} --no-warn-unused-cli
  -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_CXX_COMPILER=${VM_CXX_COMPILER}
  -DCMAKE_BUILD_TYPE=${VM_BUILD_TYPE}
  "-DCMAKE_CXX_FLAGS=${VM_CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${VM_LINK_FLAGS}"
  -DCMAKE_DISABLE_FIND_PACKAGE_OpenVDB=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_TBB=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_CGAL=ON)
if(vm_err MATCHES "CMake (Warning|Error)")
  message(FATAL_ERROR "the package warns when a consumer uses it:\n${vm_err}")
endif()
vm_run("consumer build" ${CMAKE_COMMAND} --build ${VM_WORK_DIR}/build)
vm_run("consumer run" ${VM_WORK_DIR}/build/consumer)
message(STATUS "${vm_out}")

# The installed example finds its libraries through its run path, without
# help from the environment.
set(example ${prefix}/bin/volumemodeler_example)
if(EXISTS ${example})
  vm_run("installed example" env -u LD_LIBRARY_PATH ${example} --resolution 30 --output ${VM_WORK_DIR}/example)
  message(STATUS "${vm_out}")
endif()
