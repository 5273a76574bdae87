lumavell_fuzzer(url_credentials_fuzzer
    SOURCES ${CMAKE_SOURCE_DIR}/tests/git/url_credentials_fuzzer.cpp ${CMAKE_SOURCE_DIR}/src/git/url_credentials.cpp
        ${CMAKE_SOURCE_DIR}/src/util/utf8.cpp)
