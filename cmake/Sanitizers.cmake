# -DZIRA_SANITIZE=address,undefined  or  -DZIRA_SANITIZE=thread
set(ZIRA_SANITIZE "" CACHE STRING "Comma-separated sanitizers to build with")
if(ZIRA_SANITIZE)
  add_compile_options(-fsanitize=${ZIRA_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ZIRA_SANITIZE})
endif()
