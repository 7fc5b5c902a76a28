# Joins the text sources (the list "sources") into one file "out", each
# source ended by a line end, so that textdb_build compiles them as one.
file(WRITE ${out} "")
foreach(src IN LISTS sources)
  file(READ ${src} text)
  if(text AND NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  file(APPEND ${out} "${text}")
endforeach()
