# The bridge's message parser and the link opener's URL rule, fed whatever a page could send.
lumavell_fuzzer(host_bridge_message
    SOURCES ${CMAKE_SOURCE_DIR}/tests/host/bridge_message_fuzzer.cpp ${CMAKE_SOURCE_DIR}/src/host/bridge_protocol.cpp
        ${CMAKE_SOURCE_DIR}/src/host/link_rule.cpp ${CMAKE_SOURCE_DIR}/src/host/web_address.cpp
        ${CMAKE_SOURCE_DIR}/src/host/permission_gate.cpp
        ${CMAKE_SOURCE_DIR}/src/util/json.cpp ${CMAKE_SOURCE_DIR}/src/util/json_scan.cpp ${CMAKE_SOURCE_DIR}/src/util/utf8.cpp)
