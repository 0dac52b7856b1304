# How the executables are linked.
#  - Windows: wmain takes the wide command line, so that every file name
#    arrives whole; and the 32-bit build is large address aware, so that it
#    may use 4 GiB of address space on 64-bit Windows instead of 2.
#  - native Linux: a static position-independent executable, with no dynamic
#    loader to run, so that a small asset converts in about four fifths of
#    the time (docs/performance.md).
#
# QUARVO_STATIC_PIE=AUTO finds out, at every configure, whether a static PIE
# built with the flags in force links and runs here: the user's and the
# distribution's flags (CMAKE_CXX_FLAGS and those of the build type,
# CMAKE_EXE_LINKER_FLAGS) and the project's own (QUARVO_SANITIZE's). A
# sanitizer's or a coverage runtime, or a toolchain without static
# libraries, makes the probe fail to link or to start, and the executables
# are then linked the usual way. The same kind of probe decides whether the
# C++ runtime can be linked into the dynamic companions, and whether the
# executables run under a sanitizer (which the tests need to know: an
# address space limit breaks a sanitizer's runtime).
include(CheckCXXSourceCompiles)
include(CheckCXXSourceRuns)

set(QUARVO_STATIC_PIE AUTO CACHE STRING "Link the executables as static PIEs: ON, OFF or AUTO")
set_property(CACHE QUARVO_STATIC_PIE PROPERTY STRINGS AUTO ON OFF)

# What a probe is built with: the flags of the build type too, which a
# probe does not take by itself, and the project's own.
string(TOUPPER "${CMAKE_BUILD_TYPE}" quarvo_build_type)
set(CMAKE_TRY_COMPILE_CONFIGURATION "${CMAKE_BUILD_TYPE}")
set(quarvo_probe_flags ${QUARVO_SANITIZE_FLAGS})
# What the tools use of the runtime: streams, strings, a mutex, thread-local
# and atomic state, and the heap.
set(quarvo_probe_source [=[
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>
thread_local int depth = 0;
std::atomic<int> counter(0);
std::mutex lock;
int main(int argc, char **) {
    std::lock_guard<std::mutex> held(lock);
    std::vector<std::string> names(static_cast<size_t>(argc) + 2, std::string(40, 'n'));
    depth += static_cast<int>(names.size());
    counter += depth;
    std::puts(names[1].c_str() + 39);
    return counter.load() == 3 ? 0 : 1;
}
]=])

# The probes' verdicts are cached under a name made of everything that can
# change them, so that a configure with other flags probes anew.
string(MD5 quarvo_probe_key "${CMAKE_CXX_COMPILER};${CMAKE_CXX_FLAGS};${CMAKE_CXX_FLAGS_${quarvo_build_type}};${CMAKE_EXE_LINKER_FLAGS};${quarvo_probe_flags};${quarvo_probe_source}")
string(SUBSTRING "${quarvo_probe_key}" 0 12 quarvo_probe_key)

function(quarvo_probe_runs result)
  set(CMAKE_REQUIRED_FLAGS "${ARGN}")
  string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${CMAKE_REQUIRED_FLAGS}")
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_runs("${quarvo_probe_source}" ${result})
  set(${result} "${${result}}" PARENT_SCOPE)
endfunction()

set(quarvo_static_pie OFF)
if(QUARVO_STATIC_PIE STREQUAL "AUTO")
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
    quarvo_probe_runs(QUARVO_STATIC_PIE_RUNS_${quarvo_probe_key}
      ${quarvo_probe_flags} -fPIE -static-pie)
    if(QUARVO_STATIC_PIE_RUNS_${quarvo_probe_key})
      set(quarvo_static_pie ON)
    endif()
  endif()
else()
  set(quarvo_static_pie ${QUARVO_STATIC_PIE})
endif()
message(STATUS "Quarvo: static PIE executables: ${quarvo_static_pie}")
if(quarvo_static_pie)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

# The C++ runtime linked into a dynamic executable, where that runs: loading
# libstdc++ would cost a small asset's run about a sixth of its time. (A
# static PIE has it already; both options together make one that cannot
# start.)
set(quarvo_static_runtime OFF)
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  quarvo_probe_runs(QUARVO_STATIC_RUNTIME_RUNS_${quarvo_probe_key}
    ${quarvo_probe_flags} -static-libstdc++ -static-libgcc)
  if(QUARVO_STATIC_RUNTIME_RUNS_${quarvo_probe_key})
    set(quarvo_static_runtime ON)
  endif()
endif()

# Whether the executables run under a sanitizer's runtime.
set(CMAKE_REQUIRED_FLAGS "${quarvo_probe_flags}")
string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${CMAKE_REQUIRED_FLAGS}")
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles([=[
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer) && !__has_feature(memory_sanitizer)
#error not sanitized
#endif
#else
#error not sanitized
#endif
int main() { return 0; }
]=] QUARVO_SANITIZED_${quarvo_probe_key})
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_QUIET)
if(QUARVO_SANITIZED_${quarvo_probe_key})
  set(quarvo_sanitized ON)
else()
  set(quarvo_sanitized OFF)
endif()
message(STATUS "Quarvo: under a sanitizer: ${quarvo_sanitized}")

# Links an executable like the tool: the entry of the host, and the static
# link where it runs. static says whether this one may be static (a
# companion whose zlib is only a shared library may not).
function(quarvo_link_like_the_tool target)
  set(static ON)
  if(ARGC GREATER 1)
    set(static ${ARGV1})
  endif()
  if(WIN32)
    target_link_options(${target} PRIVATE -municode)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_link_options(${target} PRIVATE -Wl,--large-address-aware)
    endif()
  elseif(quarvo_static_pie AND static)
    target_link_options(${target} PRIVATE -static-pie)
  elseif(quarvo_static_runtime)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
