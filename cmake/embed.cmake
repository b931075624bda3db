# Build-time embedding of files into the program: the page's files and the window icon.
# The host tools are built first; each function below makes a static library from their output.

# veltrane_embed_assets(<target> <folder>)
# A static library holding every file of <folder>, Brotli-compressed, as the asset table
# `veltrane::embedded::<target>()` declared in "<target>.hpp". It is rebuilt when a file of the
# folder changes, appears or goes away; the tool leaves its output untouched when the table it
# would write is the same, so nothing is compiled or linked again.
function(veltrane_embed_assets target folder)
  if(NOT EXISTS ${folder}/index.html)
    message(FATAL_ERROR
      "${folder}/index.html is missing: build the page first (scripts/build does, before the "
      "program), then configure again.")
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${folder}/*)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(MAKE_DIRECTORY ${out})
  add_custom_command(
    OUTPUT ${out}/${target}.cpp ${out}/${target}.hpp
    COMMAND embed_assets ${folder} ${out}/${target}.cpp ${out}/${target}.hpp ${target}
    DEPENDS embed_assets ${files}
    COMMENT "Compressing the files of ${folder}"
    VERBATIM)
  add_library(${target} STATIC ${out}/${target}.cpp ${out}/${target}.hpp)
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC platform_shell)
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
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(MAKE_DIRECTORY ${out})
  add_custom_command(
    OUTPUT ${out}/${target}.cpp ${out}/${target}.hpp
    COMMAND embed_icon ${png} ${out}/${target}.cpp ${out}/${target}.hpp ${target}
    DEPENDS embed_icon ${found}
    COMMENT "Converting the window icon ${png}"
    VERBATIM)
  add_library(${target} STATIC ${out}/${target}.cpp ${out}/${target}.hpp)
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC platform_shell)
endfunction()
