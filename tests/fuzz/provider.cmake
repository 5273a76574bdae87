# The server-sent-event splitter and the reply's event reader, fed a body cut at chosen points.
lumavell_fuzzer(sse_reply_fuzzer SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sse_reply_fuzzer.cpp
    ${CMAKE_SOURCE_DIR}/src/provider/gateway/sse_splitter.cpp
    ${CMAKE_SOURCE_DIR}/src/provider/gateway/reply_events.cpp
    ${CMAKE_SOURCE_DIR}/src/util/utf8.cpp
    ${CMAKE_SOURCE_DIR}/src/util/json.cpp
    ${CMAKE_SOURCE_DIR}/src/util/json_scan.cpp)
