# Runs the example with stderr into a file and checks that the log holds no
# carriage return (no bar was drawn) while stdout still has every step's line;
# then runs it on a pseudo-terminal (script(1)) and checks that the bar is
# drawn there. Variables (-D): VM_EXAMPLE, VM_WORK_DIR.
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE ${VM_WORK_DIR})
file(MAKE_DIRECTORY ${VM_WORK_DIR})
set(args --resolution 40 --output ${VM_WORK_DIR}/out)

execute_process(COMMAND ${VM_EXAMPLE} ${args}
  WORKING_DIRECTORY ${VM_WORK_DIR} INPUT_FILE /dev/null
  OUTPUT_FILE ${VM_WORK_DIR}/stdout.log ERROR_FILE ${VM_WORK_DIR}/stderr.log
  RESULT_VARIABLE result)
file(READ ${VM_WORK_DIR}/stdout.log out)
file(READ ${VM_WORK_DIR}/stderr.log err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "example failed (${result}):\n${out}\n${err}")
endif()
string(FIND "${err}" "\r" cr)
if(NOT cr EQUAL -1)
  message(FATAL_ERROR "stderr to a file holds a carriage return:\n${err}")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "stderr to a file is not empty:\n${err}")
endif()
foreach(step "mesh to volume" "volume to mesh" "write VDB")
  string(FIND "${out}" "${step}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "stdout lacks the line of '${step}':\n${out}")
  endif()
endforeach()

# On a terminal: stdout and stderr share the pseudo-terminal; the bar of the
# first long step is redrawn from the start of its line.
find_program(VM_SCRIPT script)
if(NOT VM_SCRIPT)
  message(STATUS "script(1) not found: terminal case not checked")
  return()
endif()
string(REPLACE ";" " " command "${VM_EXAMPLE};${args}")
execute_process(COMMAND ${VM_SCRIPT} -qec "${command}" /dev/null
  WORKING_DIRECTORY ${VM_WORK_DIR} INPUT_FILE /dev/null
  OUTPUT_VARIABLE tty ERROR_VARIABLE tty_err RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "example on a terminal failed (${result}):\n${tty}\n${tty_err}")
endif()
string(FIND "${tty}" "\r  mesh to volume   [" bar)
if(bar EQUAL -1)
  message(FATAL_ERROR "no progress bar on a terminal:\n${tty}")
endif()
