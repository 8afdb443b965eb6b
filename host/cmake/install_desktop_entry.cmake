# Run by `cmake --install`: writes the desktop entry with Exec naming the executable under the prefix given
# then (not the one configured), and installs it into <prefix>/share/applications.
# In: ZEMO_DESKTOP_TEMPLATE, ZEMO_DESKTOP_OUTPUT, ZEMO_BUNDLE_DESTINATION, ZEMO_PRODUCT_NAME, ZEMO_DESCRIPTION,
# ZEMO_BUNDLE_IDENTIFIER.
set(executable "${CMAKE_INSTALL_PREFIX}/${ZEMO_BUNDLE_DESTINATION}/zemo")
if(executable MATCHES "[\n\r\t]")
  message(FATAL_ERROR "zemo: the install prefix holds a control character; a desktop entry cannot name it")
endif()
# One quoted argument: inside the quotes \ " ` $ take a backslash, then every backslash of the value is
# doubled by the entry's own string escaping, and % is written %%.
set(quoted "${executable}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
foreach(reserved "\"" "`" "$")
  string(REPLACE "${reserved}" "\\${reserved}" quoted "${quoted}")
endforeach()
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(ZEMO_DESKTOP_EXEC "\"${quoted}\"")
configure_file("${ZEMO_DESKTOP_TEMPLATE}" "${ZEMO_DESKTOP_OUTPUT}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${ZEMO_DESKTOP_OUTPUT}")
