lumavell_fuzzer(workspace_text_checks
    SOURCES ${CMAKE_SOURCE_DIR}/tests/workspace/text_checks_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/workspace/text_checks.cpp
        ${CMAKE_SOURCE_DIR}/src/util/utf8.cpp)
