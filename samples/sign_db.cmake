# Signs one sample database with the tree's vyrdb.exe, run through Wine:
#   cmake -DWINE_RUN=... -DWINE_PREFIX=... -DWINE_CPU=... -DVYRDB=vyrdb.exe
#         -DKEY=samples.key [-DDB=x.db] -P sign_db.cmake
# Without DB it makes the key pair KEY and KEY.pub, once per build tree: the
# private key never leaves the build folder and is never committed.
function(windows_path path out)
  string(REPLACE "/" "\\" path "${path}")
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

windows_path(${KEY} key)
if(DB)
  windows_path(${DB} db)
  set(command sign ${key} ${db})
else()
  if(EXISTS ${KEY} AND EXISTS ${KEY}.pub)
    return()
  endif()
  file(REMOVE ${KEY} ${KEY}.pub)
  set(command keygen ${key})
endif()
execute_process(
  COMMAND ${WINE_RUN} ${WINE_PREFIX} ${WINE_CPU} ${VYRDB} ${command}
  OUTPUT_QUIET
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vyrdb.exe ${command} failed (${status}):\n${errors}")
endif()
