# The version and its release date live in one place: the top entry of the
# package's changelog (Debian's format). The date is the entry's own, never the
# day of the build, so that the same sources always make the same files.
#
# keltrune_read_changelog(FILE VERSION_VAR DATE_VAR): the top entry's version
# ("1.0.0") and its date as YYYY-MM-DD, the day as the entry's author wrote it.
function(keltrune_read_changelog file version_var date_var)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} text)
  if(NOT text MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\) ")
    message(FATAL_ERROR "${file}: the first line names no version")
  endif()
  set(version ${CMAKE_MATCH_1})
  # The first entry's last line: " -- NAME <ADDRESS>  Sun, 13 Dec 2026 08:00:00 +0000".
  if(NOT text MATCHES "\n -- [^\n]*>  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "${file}: the top entry's last line has no date")
  endif()
  set(day ${CMAKE_MATCH_1})
  set(month_name ${CMAKE_MATCH_2})
  set(year ${CMAKE_MATCH_3})
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${month_name} month)
  if(month EQUAL -1)
    message(FATAL_ERROR "${file}: no such month: ${month_name}")
  endif()
  math(EXPR month "${month} + 1")
  string(REGEX REPLACE "^(.)$" "0\\1" month ${month})
  string(REGEX REPLACE "^(.)$" "0\\1" day ${day})
  set(${version_var} ${version} PARENT_SCOPE)
  set(${date_var} ${year}-${month}-${day} PARENT_SCOPE)
endfunction()
