# The browser build: the show as WebAssembly with its page, in site/ of the
# build tree, ready to copy to any static web server; and the whole show on
# the virtual host for node, which the tests hold to the native trace.
set(KESTREL_SITE ${CMAKE_BINARY_DIR}/site)

add_executable(kestrel_web src/host/web/main.cpp)
target_link_libraries(kestrel_web PRIVATE kestrel_main kestrel_webhost)
set_target_properties(kestrel_web PROPERTIES OUTPUT_NAME kestrel SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${KESTREL_SITE})
set(KESTREL_SHOW_FILES ${CMAKE_SOURCE_DIR}/data/kestrel.dat ${CMAKE_SOURCE_DIR}/data/kestrel.s3m
  ${CMAKE_SOURCE_DIR}/data/kestrel.inv)
set(preload)
foreach(file ${KESTREL_SHOW_FILES})
  get_filename_component(name ${file} NAME)
  list(APPEND preload "SHELL:--preload-file ${file}@/show/${name}")
endforeach()
target_link_options(kestrel_web PRIVATE
  # One thread: the show sleeps by unwinding its stack to the browser.
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web
  # Our own SDL2, from the cache; what the port would have added with it.
  -sUSE_SDL=0 "SHELL:-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/src/host/web/sdl_library_funcs.json"
  -sEXPORTED_RUNTIME_METHODS=ccall,FS,ENV
  ${preload})
set_property(TARGET kestrel_web APPEND PROPERTY LINK_DEPENDS ${KESTREL_SHOW_FILES})

# The page beside it, copied again whenever it changes.
set(page_files)
foreach(page index.html page.js page.css)
  add_custom_command(OUTPUT ${KESTREL_SITE}/${page}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/src/host/web/page/${page} ${KESTREL_SITE}/${page}
    DEPENDS ${CMAKE_SOURCE_DIR}/src/host/web/page/${page})
  list(APPEND page_files ${KESTREL_SITE}/${page})
endforeach()
add_custom_target(kestrel_page ALL DEPENDS ${page_files})

add_executable(replay_web tests/web/replay_main.cpp tests/replay/replay_trace.cpp)
target_include_directories(replay_web PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(replay_web PRIVATE kestrel_main)
target_link_options(replay_web PRIVATE -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=node -sEXIT_RUNTIME=1)

add_executable(show_frames tests/web/show_frames.cpp)
target_link_libraries(show_frames PRIVATE kestrel_main kestrel_png)
target_link_options(show_frames PRIVATE -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=node -sEXIT_RUNTIME=1)
