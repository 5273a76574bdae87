# The web user interface embedded in the program: `npm run build` in ui/ writes the web build,
# then lumavell-embed (tools/embed) compresses every file with brotli, computes the script hashes
# and writes the table as a generated source of the library lv_assets. Each build folder keeps its
# own web build, so several build folders never race on one output.

find_program(LUMAVELL_NPM npm REQUIRED)
set(ui_dir ${CMAKE_SOURCE_DIR}/ui)
set(LUMAVELL_UI_DIST ${CMAKE_BINARY_DIR}/ui/dist)
set(ui_stamp ${CMAKE_BINARY_DIR}/ui/build.stamp)

file(GLOB_RECURSE ui_inputs CONFIGURE_DEPENDS ${ui_dir}/src/* ${ui_dir}/public/*)
list(APPEND ui_inputs ${ui_dir}/index.html ${ui_dir}/package.json ${ui_dir}/package-lock.json
    ${ui_dir}/vite.config.ts ${ui_dir}/tsconfig.json)
add_custom_command(OUTPUT ${ui_stamp}
    COMMAND ${LUMAVELL_NPM} run --silent build -- --outDir ${LUMAVELL_UI_DIST} --emptyOutDir --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${ui_stamp}
    WORKING_DIRECTORY ${ui_dir}
    DEPENDS ${ui_inputs}
    COMMENT "Building the web user interface"
    VERBATIM)

set(page_scripts ${ui_dir}/bridge/bridge.js ${ui_dir}/bridge/link_opener.js)
set(embed_extras)
set(extra_files)
if(LUMAVELL_TEST_HOOKS)
    # Test builds also serve a module worker, so the window tests can run one under the policy.
    set(selftest ${CMAKE_SOURCE_DIR}/tests/host/fixtures/selftest)
    foreach(name module-worker.js worker-helper.js)
        list(APPEND embed_extras --extra /selftest/${name}=${selftest}/${name})
        list(APPEND extra_files ${selftest}/${name})
    endforeach()
endif()

set(assets_cpp ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
set(assets_blob ${CMAKE_BINARY_DIR}/generated/embedded_assets.bin)
add_custom_command(OUTPUT ${assets_cpp} ${assets_blob}
    COMMAND lumavell-embed --dist ${LUMAVELL_UI_DIST} --bridge ${ui_dir}/bridge/bridge.js
        --link-opener ${ui_dir}/bridge/link_opener.js ${embed_extras} --cpp ${assets_cpp} --blob ${assets_blob}
    DEPENDS lumavell-embed ${ui_stamp} ${page_scripts} ${extra_files}
    COMMENT "Embedding the web build"
    VERBATIM)

# An object library: its objects join the link before every archive that refers to them.
add_library(lv_assets OBJECT ${assets_cpp})
target_link_libraries(lv_assets PUBLIC lumavell_options)
