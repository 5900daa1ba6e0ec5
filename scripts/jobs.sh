#!/usr/bin/env bash
# Number of parallel compile jobs: all cores, but no more than the memory
# allows (OpenVDB translation units need about 1.5 GiB each).
cores=$(nproc)
mem_kib=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
by_mem=$(( mem_kib / (1536 * 1024) ))
(( by_mem < 1 )) && by_mem=1
echo $(( cores < by_mem ? cores : by_mem ))
