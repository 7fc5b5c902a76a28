# Joins the text sources (the list "sources") into one file "out", each
# source ended by a line end, so that textdb_build compiles them as one.
# The sources named in "prefixed" are added once more with every key
# behind the source's name and a dot (errorcodes.txt gives EC_6 and
# errorcodes.EC_6): the texts of an application prefix that the programs
# also look up whole.
file(WRITE ${out} "")
foreach(src IN LISTS sources)
  file(READ ${src} text)
  if(text AND NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  file(APPEND ${out} "${text}")
endforeach()
foreach(src IN LISTS prefixed)
  get_filename_component(app ${src} NAME_WE)
  file(READ ${src} text)
  if(text AND NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  # A key line is any line whose first character after blanks is not ";"
  # (matched after its line end: CMake's "^" would match after every
  # replacement).
  string(REGEX REPLACE "\n([ \t]*)([^;\n \t])" "\n\\1${app}.\\2" text "\n${text}")
  string(SUBSTRING "${text}" 1 -1 text)
  file(APPEND ${out} "${text}")
endforeach()
