# Key descriptions, key build and comparison: pure code, included from the engine's CMakeLists.
add_library(pv_engine_keys ${CMAKE_CURRENT_LIST_DIR}/keys.cpp)
target_include_directories(pv_engine_keys PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(pv_engine_keys PUBLIC pv_runtime)
pv_test(engine_keys_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/keys_test.cpp LIBS pv_engine_keys)
