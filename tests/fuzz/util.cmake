# The JSON string writer of large answers against the library's own writer.
lumavell_fuzzer(util_json_string
    SOURCES ${CMAKE_SOURCE_DIR}/tests/base/json_string_fuzzer.cpp ${CMAKE_SOURCE_DIR}/src/util/json_text.cpp
        ${CMAKE_SOURCE_DIR}/src/util/json.cpp ${CMAKE_SOURCE_DIR}/src/util/json_scan.cpp)
