# Compresses one file as Debian wants its manual pages and changelogs:
# gzip -9, with neither the file's name nor its time in the header, so that
# the same input always gives the same bytes.
#
#   cmake -DINPUT=FILE -DOUTPUT=FILE.gz -P gzip_file.cmake
execute_process(COMMAND gzip -9 -n -c ${INPUT}
                OUTPUT_FILE ${OUTPUT}.part
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "gzip of ${INPUT} failed: ${status}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
