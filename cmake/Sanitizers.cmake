# The test builds run under sanitizers: AddressSanitizer with
# UndefinedBehaviorSanitizer in one build, ThreadSanitizer in another (the two
# cannot share a build).
if(STATION_SANITIZE AND STATION_TSAN)
  message(FATAL_ERROR "STATION_SANITIZE and STATION_TSAN need separate build folders")
endif()
if(STATION_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(STATION_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
