lumavell_fuzzer(terminal_output
    SOURCES ${CMAKE_SOURCE_DIR}/tests/terminal/terminal_output_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/terminal/terminal_output.cpp
        ${CMAKE_SOURCE_DIR}/src/util/utf8.cpp)
