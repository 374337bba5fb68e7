# Writes the source that tells the programs' --version which commit they were built from.
# Run at every build (cmake -P); the file is rewritten only when the text changes, so an
# unchanged commit rebuilds nothing.
#   -DSRC=source folder -DOUT=file to write -DVERSION=the project version
set(commit "unknown commit")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SRC} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE head RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND head)
    set(commit "commit ${head}")
    execute_process(COMMAND ${GIT} -C ${SRC} diff --quiet HEAD -- RESULT_VARIABLE dirty ERROR_QUIET)
    if(NOT dirty EQUAL 0)
      set(commit "${commit} with changes")
    endif()
  endif()
endif()
set(text "// Generated at build time by cmake/build_version.cmake.\n#include \"app/version.h\"\n\nnamespace app {\nconst char* const kVersion = \"${VERSION}\";\nconst char* const kCommit = \"${commit}\";\n}  // namespace app\n")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
