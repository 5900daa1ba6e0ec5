#!/usr/bin/env bash
# Number of parallel compile jobs for one kind of build: all cores, but no
# more than the memory available now holds at the peak of one compile job.
#
#   scripts/jobs.sh normal     the Release build (the default)
#   scripts/jobs.sh sanitize   the RelWithDebInfo build with AddressSanitizer
#                              and UndefinedBehaviorSanitizer
#
# A job's figure is the peak resident memory (maximum resident set size from
# /usr/bin/time -v) of the heaviest translation unit of that build with g++ 12
# and OpenVDB 10, with room to spare for translation units that grow:
#   normal:   heaviest measured 1.33 GiB, sized at 2 GiB per job
#   sanitize: heaviest measured 2.53 GiB, sized at 3.5 GiB per job
# Links and the test programs take less (at most 1.3 GiB, a sanitized link).
set -euo pipefail

case "${1:-normal}" in
  normal)   per_job_mib=2048 ;;
  sanitize) per_job_mib=3584 ;;
  *) echo "usage: scripts/jobs.sh [normal|sanitize]" >&2; exit 2 ;;
esac

cores=$(nproc)
avail_mib=$(( $(awk '/^MemAvailable:/ {print $2}' /proc/meminfo) / 1024 ))
by_mem=$(( avail_mib / per_job_mib ))
if (( by_mem < 1 )); then by_mem=1; fi
echo $(( cores < by_mem ? cores : by_mem ))
