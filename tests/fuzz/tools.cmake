# The pure parsers of the agent tools: the glob matcher, the ignore-file parser and the skill-file reader.
lumavell_fuzzer(tools_glob
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools/glob_fuzzer.cpp ${CMAKE_SOURCE_DIR}/src/agent/tools/glob_pattern.cpp
        ${CMAKE_SOURCE_DIR}/src/util/utf8.cpp
    LIBS re2)
lumavell_fuzzer(tools_ignore_file
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools/ignore_file_fuzzer.cpp ${CMAKE_SOURCE_DIR}/src/agent/tools/ignore_file.cpp
        ${CMAKE_SOURCE_DIR}/src/agent/tools/ignore_matcher.cpp
    LIBS re2)
lumavell_fuzzer(tools_skill_file
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools/skill_file_fuzzer.cpp ${CMAKE_SOURCE_DIR}/src/agent/tools/skill_file.cpp
        ${CMAKE_SOURCE_DIR}/src/util/utf8.cpp)
