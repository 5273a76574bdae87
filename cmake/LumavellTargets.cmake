# Shared compile settings and the helpers every area uses to declare its targets.

add_library(lumavell_options INTERFACE)
target_include_directories(lumavell_options INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_compile_options(lumavell_options INTERFACE -Wall -Wextra -Werror -Wno-missing-field-initializers)
# GCC 12 reports false -Wrestrict warnings inside libstdc++'s string code at -O3.
target_compile_options(lumavell_options INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
target_compile_definitions(lumavell_options INTERFACE
    LUMAVELL_VERSION="${PROJECT_VERSION}"
    LUMAVELL_GATEWAY_URL="${LUMAVELL_GATEWAY_URL}")
if(LUMAVELL_TEST_HOOKS)
    target_compile_definitions(lumavell_options INTERFACE LUMAVELL_TEST_HOOKS=1)
endif()

if(LUMAVELL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # GCC 12 reports false maybe-uninitialized warnings in libstdc++ under ASan at -O2.
    target_compile_options(lumavell_options INTERFACE -Wno-maybe-uninitialized)
endif()

# lumavell_library(<name> SOURCES <files...> DEPS <targets...>)
function(lumavell_library name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    if(A_SOURCES)
        add_library(${name} STATIC ${A_SOURCES})
        target_link_libraries(${name} PUBLIC lumavell_options ${A_DEPS})
    else()
        # A layer with no sources yet still carries its dependencies.
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE lumavell_options ${A_DEPS})
    endif()
endfunction()

# lumavell_test(<name> SOURCES <files...> DEPS <targets...> [ENV <VAR=value...>])
# One GoogleTest executable, registered with CTest as one test.
function(lumavell_test name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS;ENV" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE lumavell_options ${A_DEPS} GTest::gmock GTest::gtest GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
    set(env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0" "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
        "LUMAVELL_BUILD_DIR=${CMAKE_BINARY_DIR}" "LUMAVELL_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${A_ENV})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()
