# A build for the sanitizers: AddressSanitizer and UndefinedBehaviorSanitizer, a fault stops the
# program. Optimised a little so that the suites stay quick; no debug information.
option(VELTRANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VELTRANE_SANITIZE)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_compile_options(-O1 -fno-omit-frame-pointer ${sanitizers})
  add_link_options(${sanitizers})
endif()
