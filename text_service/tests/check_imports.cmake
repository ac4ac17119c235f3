# Fails when one of FILES imports a DLL that is not part of Windows; the list of
# system DLLs is the one scripts/check-pe holds.
set(failed "")
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${CHECK_PE} ${file} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(APPEND failed ${file})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "imports beyond the system DLLs: ${failed}")
endif()
