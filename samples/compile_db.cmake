# Compiles one sample source with the tree's vyrdb.exe, run through Wine:
#   cmake -DWINE_RUN=... -DWINE_PREFIX=... -DWINE_CPU=... -DVYRDB=vyrdb.exe
#         -DSOURCE=x.src -DOUTPUT=x.db [-DAPPEND_EXE=f.exe -DAPPEND_NAME=Name]
#         -P compile_db.cmake
# With APPEND_EXE, a process-database line with that file's MD5 digest and
# APPEND_NAME is added to the source first. The source goes in on standard
# input and the database comes out on standard output, so no path needs
# translating into the prefix's drive letters.
file(READ ${SOURCE} text)
if(APPEND_EXE)
  file(MD5 ${APPEND_EXE} digest)
  string(APPEND text "\n# appended by the build\n${digest}  ${APPEND_NAME}\n")
endif()
set(generated ${OUTPUT}.src)
file(WRITE ${generated} "${text}")
execute_process(
  COMMAND ${WINE_RUN} ${WINE_PREFIX} ${WINE_CPU} ${VYRDB} build - -o -
  INPUT_FILE ${generated}
  OUTPUT_FILE ${OUTPUT}.part
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "vyrdb.exe failed on ${SOURCE} (${status}):\n${errors}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
