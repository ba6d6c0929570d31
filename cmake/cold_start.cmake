# Helpers of bench/cold_start.sh, which measures whole processes from exec:
# the bare libcurl floor and the minimal Qt Widgets program (together the
# window's floor), the child runner that reads the kernel's figures, and the
# loopback stand-in for the peers' update server.

if(CORVINET_TESTS AND NOT CORVINET_SANITIZE AND NOT CORVINET_FUZZ)
  enable_language(C)
  set(CMAKE_C_STANDARD 11)
  set(CMAKE_C_STANDARD_REQUIRED ON)

  add_executable(cold_start_floor bench/cold_start/curl_floor.c)
  target_link_libraries(cold_start_floor PRIVATE PkgConfig::CURL)
  add_executable(run_measured bench/cold_start/run_measured.c)
  # The tree's warning options include C++-only ones that C compilers warn about.
  foreach(target cold_start_floor run_measured)
    get_target_property(options ${target} COMPILE_OPTIONS)
    list(REMOVE_ITEM options -Wold-style-cast)
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${options}")
  endforeach()

  add_executable(cold_start_qt_floor bench/cold_start/qt_floor.cpp)
  target_link_libraries(cold_start_qt_floor PRIVATE Qt6::Widgets)

  add_executable(dyndns_standin bench/cold_start/dyndns_standin.cpp)
  target_link_libraries(dyndns_standin PRIVATE PkgConfig::HTTPLIB Threads::Threads)

  add_custom_target(cold-start-bench DEPENDS corvinet corvinet-sim cold_start_floor cold_start_qt_floor run_measured
                    dyndns_standin)
endif()
