# The scheduler's pure computations (calendar, priorities, placement), a
# library of their own so that tests and benchmarks link them alone.
add_library(koru_sched STATIC
  ${CMAKE_CURRENT_LIST_DIR}/calendar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/priority.cpp
  ${CMAKE_CURRENT_LIST_DIR}/placement.cpp)
target_include_directories(koru_sched PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(koru_sched PRIVATE ${KORU_WARNINGS})
