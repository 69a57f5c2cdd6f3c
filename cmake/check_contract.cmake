# Stops the build when the front end's copy of the page's contract (or of
# the wire's names and numbers) is not what the back end declares.
#
#   cmake -DGENERATED=written.ts -DCOPY=frontend/src/api/contract.gen.ts -P check_contract.cmake
file(READ ${GENERATED} generated)
if(EXISTS ${COPY})
  file(READ ${COPY} copy)
else()
  set(copy "")
endif()
if(NOT generated STREQUAL copy)
  execute_process(COMMAND diff -u ${COPY} ${GENERATED})
  message(FATAL_ERROR
    "The page's contract changed: ${COPY} is not what the command table, the "
    "records and page_wire.h declare (the differences are above). Run `make contract` to write it "
    "anew, then fix the front end until `npx tsc --noEmit` passes in frontend/.")
endif()
