# Build-time embedding of files into the program: the page's files and the window icon.
# The host tools (tools/embed-assets, tools/embed-icon) write C++ source and header; each function
# below makes a static library of their output.

# A static library <target> of what <tool> writes for <input>: the call is
# `<tool> <input> <target>.cpp <target>.hpp <target>`, run again when the tool or one of the
# further arguments (the files it reads) changes. The tools leave their output untouched when it
# would not change, so nothing is compiled or linked again.
function(veltrane_embedded_library target tool input comment)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(MAKE_DIRECTORY ${out})
  add_custom_command(
    OUTPUT ${out}/${target}.cpp ${out}/${target}.hpp
    COMMAND ${tool} ${input} ${out}/${target}.cpp ${out}/${target}.hpp ${target}
    DEPENDS ${tool} ${ARGN}
    COMMENT "${comment}"
    VERBATIM)
  add_library(${target} STATIC ${out}/${target}.cpp ${out}/${target}.hpp)
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC platform_shell)
endfunction()

# veltrane_embed_assets(<target> <folder>)
# A static library holding every file of <folder>, Brotli-compressed, as the asset table
# `veltrane::embedded::<target>()` declared in "<target>.hpp". It is rebuilt when a file of the
# folder changes, appears or goes away.
function(veltrane_embed_assets target folder)
  if(NOT EXISTS ${folder}/index.html)
    message(FATAL_ERROR
      "${folder}/index.html is missing: build the page first (scripts/build does, before the "
      "program), then configure again.")
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${folder}/*)
  veltrane_embedded_library(${target} embed_assets ${folder}
    "Compressing the files of ${folder}" ${files})
endfunction()

# veltrane_embed_icon(<target> <png>)
# A static library holding the 32 x 32 PNG <png> as RGBA pixels, the `veltrane::shell::WindowIcon`
# `veltrane::embedded::<target>()` declared in "<target>.hpp". While <png> is missing, a
# placeholder is drawn instead; the build picks the file up once it appears.
function(veltrane_embed_icon target png)
  # Globbing the one file makes its appearance or removal configure again.
  file(GLOB found CONFIGURE_DEPENDS ${png})
  if(NOT found)
    message(STATUS "${png} is missing: the window gets a placeholder icon")
  endif()
  veltrane_embedded_library(${target} embed_icon ${png} "Converting the window icon ${png}" ${found})
endfunction()
