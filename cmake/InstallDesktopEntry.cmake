# Runs at install time (install(SCRIPT)): writes the desktop entry for the prefix given then
# (cmake --install --prefix). Its Exec names the installed program by its full path, so the
# entry works for a prefix outside PATH, quoted by the desktop-entry rules so that a prefix
# with a space or a shell character still starts it: the path goes in double quotes with
# '"', '`', '$' and '\' escaped by a backslash, then the value's own escaping doubles every
# backslash, and a '%' (a field code there) is written '%%'.
# Expects CORVANTA_DESKTOP_TEMPLATE, CORVANTA_DESKTOP_ENTRY and CORVANTA_INSTALLED_PROGRAM.
set(quoted "${CORVANTA_INSTALLED_PROGRAM}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
set(quoted "\"${quoted}\"")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" CORVANTA_DESKTOP_EXEC "${quoted}")
configure_file("${CORVANTA_DESKTOP_TEMPLATE}" "${CORVANTA_DESKTOP_ENTRY}" @ONLY)
