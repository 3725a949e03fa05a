# Benchmark of the keyboard profile file; included by bench/CMakeLists.txt.
add_executable(m640_profiles_bench ${CMAKE_CURRENT_LIST_DIR}/profiles_bench.cpp)
target_link_libraries(m640_profiles_bench PRIVATE m640profiles benchmark::benchmark)
target_compile_definitions(m640_profiles_bench PRIVATE
  M640_DEFAULT_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/../data/DefaultData/")
