# qx_rpcgen(<target> <file.x> [DEPENDS other.x ...])
#
# Compiles one protocol description with rpcgen into its header, XDR
# routines, client stubs and server dispatch table, and builds them as a
# static library <target>.  The header is reachable as "proto/<name>.h".
# Client stubs are rewritten to call through LOCKED_CLNT_CALL, so that every
# call on one handle is exclusive.
#
# Fixed character fields are coded by qx_xdr_text, which ends a field that
# arrives filled to its last unit; KEEP_FULL_TEXTS leaves them as rpcgen
# codes them, for a protocol whose server copies every field by its size.
#
# DEPENDS names the descriptions that <file.x> includes through rpcgen's
# preprocessor (#include "base_types.x"); they are staged beside it so that
# the include always reads the current source.  A description that includes
# another one's types wraps the include in "%#if 0" / "%#endif" and includes
# the other's generated header instead, so that every routine is generated
# once, in the library of the description that owns it.
find_program(RPCGEN_PROGRAM rpcgen REQUIRED)

function(qx_rpcgen target xfile)
  cmake_parse_arguments(ARG "KEEP_FULL_TEXTS" "" "DEPENDS" ${ARGN})
  get_filename_component(name ${xfile} NAME_WE)
  get_filename_component(xabs ${xfile} ABSOLUTE)
  get_filename_component(xdir ${xabs} DIRECTORY)
  set(outdir ${CMAKE_BINARY_DIR}/generated/proto)
  file(MAKE_DIRECTORY ${outdir})
  set(deps ${xabs})
  foreach(d IN LISTS ARG_DEPENDS)
    get_filename_component(dabs ${d} ABSOLUTE)
    list(APPEND deps ${dabs})
  endforeach()
  set(h ${outdir}/${name}.h)
  set(xdr ${outdir}/${name}_xdr.c)
  set(clnt ${outdir}/${name}_clnt.c)
  set(svc ${outdir}/${name}_svc.c)
  # rpcgen writes the input's file name into its output; run it on copies in
  # a folder of this target's own, so that the includes read "name.h" and
  # the preprocessor finds the staged DEPENDS beside the description.
  set(stage ${outdir}/stage/${name})
  file(MAKE_DIRECTORY ${stage})
  add_custom_command(
    OUTPUT ${h} ${xdr} ${clnt} ${svc}
    COMMAND ${CMAKE_COMMAND} -E copy ${deps} ${stage}
    # rpcgen refuses to overwrite an output file.
    COMMAND ${CMAKE_COMMAND} -E rm -f ${h} ${xdr} ${clnt}.tmp ${svc}
    COMMAND ${RPCGEN_PROGRAM} -C -h -o ${h} ${name}.x
    # No inline coding (-i 0): rpcgen's inlined runs of numbers would take a
    # bool unit as it stands instead of as 0 or 1, unlike xdr_bool.
    COMMAND ${CMAKE_COMMAND} -E rm -f ${xdr}.tmp
    COMMAND ${RPCGEN_PROGRAM} -C -i 0 -c -o ${xdr}.tmp ${name}.x
    COMMAND ${CMAKE_COMMAND} -DIN=${xdr}.tmp -DOUT=${xdr} -DKEEP=${ARG_KEEP_FULL_TEXTS}
            -P ${PROJECT_SOURCE_DIR}/cmake/BoundTexts.cmake
    COMMAND ${RPCGEN_PROGRAM} -C -l -o ${clnt}.tmp ${name}.x
    COMMAND ${RPCGEN_PROGRAM} -C -m -o ${svc} ${name}.x
    COMMAND ${CMAKE_COMMAND} -DIN=${clnt}.tmp -DOUT=${clnt}
            -P ${PROJECT_SOURCE_DIR}/cmake/LockStubs.cmake
    WORKING_DIRECTORY ${stage}
    DEPENDS ${deps} ${PROJECT_SOURCE_DIR}/cmake/LockStubs.cmake
            ${PROJECT_SOURCE_DIR}/cmake/BoundTexts.cmake
    COMMENT "rpcgen ${name}.x"
    VERBATIM)
  add_library(${target} STATIC ${xdr} ${clnt} ${svc} ${h})
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated ${outdir}
                                              ${xdir})
  target_link_libraries(${target} PUBLIC PkgConfig::TIRPC qxbase)
  # rpcgen's output declares scratch variables it does not always use, and its
  # dispatch tables cast the runtime's xdr_void to the generic routine type.
  set_source_files_properties(${xdr} ${clnt} ${svc} PROPERTIES
    COMPILE_OPTIONS "-Wno-unused-variable;-Wno-unused-parameter;-Wno-unused-but-set-variable;-Wno-cast-function-type;-include;base/rpclock.h;-include;base/xdrtext.h")
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
